#include "files.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first: sddl.h needs its types.
#include <sddl.h>

#include <mutex>
#include <stdexcept>

#include "encoding.h"
#include "wide_text.h"
#include "win_file.h"

namespace platform {

std::filesystem::path Utf8Path(std::string_view utf8) {
  // Text that is not UTF-8 came from a file written in the ANSI code page (an older INI).
  return std::filesystem::path(Widen(IsValidUtf8(utf8) ? std::string(utf8) : FromAnsi(utf8)));
}

std::filesystem::path ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::filesystem::path ExecutableDirectory() { return ExecutablePath().parent_path(); }

bool AppendToFile(const std::filesystem::path& path, std::string_view bytes) noexcept {
  // FILE_APPEND_DATA alone makes every write go to the end of the file in one step on Windows,
  // but not on every implementation of its API (Wine seeks, then writes): the process's own
  // appends also take turns.
  static std::mutex appending;
  std::lock_guard lock(appending);
  WinFile file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.IsOpen() && file.WriteAll(bytes);
}

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         bool sync_to_disk, FileReaders readers) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  // Owner only: full access for the system account and Administrators, nothing inherited from
  // the folder (Program Files lets every user read). The rename keeps the file's own descriptor.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (readers == FileReaders::kOwnerOnly) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", SDDL_REVISION_1, &descriptor, nullptr)) {
      ThrowLastError("Cannot create", temporary);
    }
    // A file left under the temporary name keeps its own descriptor: start from a new one.
    DeleteFileW(temporary.c_str());
  }
  struct FreeDescriptor {
    PSECURITY_DESCRIPTOR descriptor;
    ~FreeDescriptor() { LocalFree(descriptor); }
  } free_descriptor{descriptor};
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  {
    WinFile file(OpenRetryingWhileHeld([&] {
      return CreateFileW(
          temporary.c_str(), GENERIC_WRITE, 0, descriptor != nullptr ? &security : nullptr,
          descriptor != nullptr ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }));
    if (!file.IsOpen()) ThrowLastError("Cannot create", temporary);
    if (!file.WriteAll(bytes) || (sync_to_disk && !FlushFileBuffers(file.get()))) {
      const DWORD code = GetLastError();
      file.Close();
      DeleteFileW(temporary.c_str());
      ThrowSystemError("Cannot write", temporary, code);
    }
  }
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (sync_to_disk ? MOVEFILE_WRITE_THROUGH : 0);
  if (!RetryWhileFileHeld(
          [&] { return MoveFileExW(temporary.c_str(), path.c_str(), flags) != 0; })) {
    const DWORD code = GetLastError();
    DeleteFileW(temporary.c_str());
    ThrowSystemError("Cannot replace", path, code);
  }
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  WinFile file(CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) ThrowLastError("Cannot read", path);
  std::string content;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      ThrowLastError("Cannot read", path);
    }
    if (got == 0) return content;
    content.append(buffer, got);
  }
}

}  // namespace platform
