// A file handle of the Windows API, closed with its owner, and the errors of file calls.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>
#include <functional>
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

// Writes every byte to `handle`; false (GetLastError tells why) when the system refused.
bool WriteAllTo(HANDLE handle, std::string_view bytes);

// Runs `attempt` (a file call: true when it succeeded) again while it fails because another
// process holds the file: an antivirus or an indexer opens a new file to scan it for a few
// milliseconds, and a backup that failed for that would undo the sale. Up to about two seconds;
// GetLastError() then tells why the last attempt failed.
bool RetryWhileFileHeld(const std::function<bool()>& attempt);
// The same for a call that opens a file.
HANDLE OpenRetryingWhileHeld(const std::function<HANDLE()>& open);

// std::runtime_error(what + " " + path + ": " + the system's message for `code`).
[[noreturn]] void ThrowSystemError(const std::string& what, const std::filesystem::path& path,
                                   DWORD code);
[[noreturn]] void ThrowLastError(const std::string& what, const std::filesystem::path& path);

}  // namespace platform
