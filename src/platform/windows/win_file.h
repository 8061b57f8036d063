// A file handle of the Windows API, closed with its owner, and the errors of file calls.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

class WinFile {
 public:
  explicit WinFile(HANDLE handle) : handle_(handle) {}
  ~WinFile() { Close(); }
  WinFile(const WinFile&) = delete;
  WinFile& operator=(const WinFile&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  void Close();
  // Writes every byte; false (GetLastError tells why) when the system refused.
  bool WriteAll(std::string_view bytes);

 private:
  HANDLE handle_;
};

// std::runtime_error(what + " " + path + ": " + the system's message for `code`).
[[noreturn]] void ThrowSystemError(const std::string& what, const std::filesystem::path& path,
                                   DWORD code);
[[noreturn]] void ThrowLastError(const std::string& what, const std::filesystem::path& path);

}  // namespace platform
