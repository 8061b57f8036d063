// UTF-8 text to and from the UTF-16 the Windows API takes, and the system's error texts.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Invalid sequences become U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// The system's message for an error code of GetLastError(), without the trailing line break.
std::string SystemErrorText(unsigned long code);

}  // namespace platform
