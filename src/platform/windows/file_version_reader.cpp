#include "file_version.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

#include "wide_text.h"

namespace platform {

std::optional<FileVersion> ReadFileVersion(const std::filesystem::path& path) {
  // A bare file name is looked up by the system's search order, the executable's folder first.
  // A path names that file alone: Wine would answer for a loaded library of the same name even
  // after its file is gone.
  std::error_code ignored_error;
  if (path.has_parent_path() && !std::filesystem::is_regular_file(path, ignored_error)) {
    return std::nullopt;
  }
  const std::wstring name = path.wstring();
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

}  // namespace platform
