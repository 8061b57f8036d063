#include "console.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <mutex>

#include "wide_text.h"

namespace platform {
namespace {

// A console shows text in its own code page (850 in a Brazilian one), where the UTF-8 bytes of
// "Configuração" would read "ConfiguraþÒo": it is given the text as Unicode. Anything else gets
// the bytes.
void Write(DWORD handle_number, std::FILE* stream, std::string_view text) {
  static std::mutex mutex;  // one caller's text at a time on the console
  const HANDLE handle = GetStdHandle(handle_number);
  DWORD mode = 0;
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    const std::wstring wide = Widen(text);
    std::lock_guard lock(mutex);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void WriteToStandardOutput(std::string_view text) { Write(STD_OUTPUT_HANDLE, stdout, text); }

void WriteToStandardError(std::string_view text) { Write(STD_ERROR_HANDLE, stderr, text); }

}  // namespace platform
