/*
 * Wraps a Windows file handle that is closed with its owner, writes whole buffers, retries file
 * calls that fail while another process holds the file, and builds exceptions from system error
 * codes.
 */
#include "win_file.h"

#include <stdexcept>

#include "wide_text.h"

namespace platform {

void WinFile::Close() {
  if (IsOpen()) CloseHandle(handle_);
  // Reset after closing, so a second Close or the destructor does not close the handle again.
  handle_ = INVALID_HANDLE_VALUE;
}

bool WinFile::WriteAll(std::string_view bytes) { return WriteAllTo(handle_, bytes); }

bool WriteAllTo(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // WriteFile takes a DWORD count, so a large buffer goes in pieces of at most 1 GiB; the loop
    // also resumes after a partial write.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

bool RetryWhileFileHeld(const std::function<bool()>& attempt) {
  // Nothing signals the end of another process's hold on a file: it is looked at again after a
  // short sleep, forty times at most.
  for (int tries = 1;; ++tries) {
    if (attempt()) return true;
    const DWORD code = GetLastError();
    const bool held = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
                      code == ERROR_ACCESS_DENIED;
    // Forty tries with 50 ms between them make 39 sleeps, about 1.95 s, before the call gives up.
    if (!held || tries == 40) return false;
    Sleep(50);
    SetLastError(code);
  }
}

HANDLE OpenRetryingWhileHeld(const std::function<HANDLE()>& open) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  RetryWhileFileHeld([&] {
    handle = open();
    // The handle keeps the last open's result, so INVALID_HANDLE_VALUE comes back when every try
    // failed or the error was not a hold.
    return handle != INVALID_HANDLE_VALUE;
  });
  return handle;
}

void ThrowSystemError(const std::string& what, const std::filesystem::path& path, DWORD code) {
  throw std::runtime_error(what + " " + Narrow(path.wstring()) + ": " + SystemErrorText(code));
}

void ThrowLastError(const std::string& what, const std::filesystem::path& path) {
  ThrowSystemError(what, path, GetLastError());
}

}  // namespace platform
