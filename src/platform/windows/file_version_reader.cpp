#include "file_version.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <vector>

#include "file_version_cache.h"
#include "wide_text.h"

namespace platform {
namespace {

int64_t Ticks(const FILETIME& time) {
  return static_cast<int64_t>(uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime);
}

std::optional<FileVersion> ReadVersionResource(const std::wstring& name) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(name.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(name.c_str(), 0, size, block.data())) return std::nullopt;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) ||
      info == nullptr || length < sizeof(VS_FIXEDFILEINFO)) {
    return std::nullopt;
  }
  return FileVersion{HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                     HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS)};
}

}  // namespace

std::optional<FileVersion> ReadFileVersion(const std::filesystem::path& path) {
  const std::wstring name = path.wstring();
  // A bare file name is looked up by the system's search order, the executable's folder first:
  // which file answers is the system's to say, so nothing is remembered for it.
  if (!path.has_parent_path()) return ReadVersionResource(name);
  // A path names that file alone: Wine would answer for a loaded library of the same name even
  // after its file is gone.
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &attributes) ||
      (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  const FileIdentity identity{0, 0,
                              uint64_t{attributes.nFileSizeHigh} << 32 | attributes.nFileSizeLow,
                              Ticks(attributes.ftLastWriteTime), Ticks(attributes.ftCreationTime)};
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const bool settled = Ticks(now) - std::max(identity.modified, identity.changed) >=
                       kSettledAfterSeconds * 10000000;  // 100 ns ticks
  return RememberedFileVersion(path, identity, settled, [&] { return ReadVersionResource(name); });
}

}  // namespace platform
