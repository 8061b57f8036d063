// Integers written as text, read with the classic rules: blanks around the number are ignored, an
// optional sign, decimal digits or hexadecimal after "$" or "0x". Anything else, or a value out
// of range, is not an integer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

bool TryParseInteger(std::string_view text, int& out);
bool TryParseInteger64(std::string_view text, int64_t& out);

// The same, raising std::invalid_argument("'<text>' is not a valid integer value") for text that
// is not an integer.
int StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);

}  // namespace platform
