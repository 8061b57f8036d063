#include "encoding.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "wide_text.h"

namespace platform {

std::string ToSystemNarrow(std::string_view utf8) {
  const std::wstring wide = Widen(utf8);
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, "?", nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), size, narrow.data(), length, "?", nullptr);
  return narrow;
}

}  // namespace platform
