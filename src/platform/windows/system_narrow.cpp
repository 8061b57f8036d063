/*
 * Converts between UTF-8 and the system ANSI code page through UTF-16, asking Windows for each
 * output length before converting into a buffer of that size.
 */
#include "encoding.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "wide_text.h"

namespace platform {

std::string ToSystemNarrow(std::string_view utf8) {
  const std::wstring wide = Widen(utf8);
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  // Characters the code page lacks come out as "?".
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, "?", nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), size, narrow.data(), length, "?", nullptr);
  return narrow;
}

std::string FromSystemNarrow(std::string_view narrow) {
  // Empty text returns at once, since a zero-length conversion call fails.
  if (narrow.empty()) return {};
  const int size = static_cast<int>(narrow.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, narrow.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, narrow.data(), size, wide.data(), length);
  return Narrow(wide);
}

}  // namespace platform
