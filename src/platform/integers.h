// Integers written as text, read with the classic rules: blanks around the number are ignored, an
// optional sign, decimal digits or hexadecimal after "$" or "0x". Anything else, or a value out
// of range, is not an integer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

bool TryParseInteger(std::string_view text, int& out);
bool TryParseInteger64(std::string_view text, int64_t& out);

// The same, raising std::invalid_argument("'<text>' is not a valid integer value") for text that
// is not an integer.
int StrToInt(std::string_view text);
// A whole number written in decimal digits only, with an optional sign and surrounding blanks,
// within 64 bits: nothing for anything else ("0x10", "$10", "15\0", "1e3", beyond 2^63 - 1).
std::optional<int64_t> ParseDecimal64(std::string_view text);
int64_t StrToInt64(std::string_view text);

}  // namespace platform
