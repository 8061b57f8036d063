#include "win_file.h"

#include <stdexcept>

#include "wide_text.h"

namespace platform {

void WinFile::Close() {
  if (IsOpen()) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

bool WinFile::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

void ThrowSystemError(const std::string& what, const std::filesystem::path& path, DWORD code) {
  throw std::runtime_error(what + " " + Narrow(path.wstring()) + ": " + SystemErrorText(code));
}

void ThrowLastError(const std::string& what, const std::filesystem::path& path) {
  ThrowSystemError(what, path, GetLastError());
}

}  // namespace platform
