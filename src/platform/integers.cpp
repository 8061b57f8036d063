/*
 * Reads int and int64_t text through one routine, Parse, which trims blanks, takes a sign and a
 * hex prefix, reads the digits unsigned and checks the magnitude against the target's range. The
 * Try forms return false and leave `out` untouched; the StrTo forms throw through NotAnInteger.
 */
#include "integers.h"

#include <charconv>
#include <limits>
#include <stdexcept>

namespace platform {
namespace {

std::string_view TrimBlanks(std::string_view text) {
  // Any byte up to the space counts as blank, so tabs, line ends and NUL bytes are trimmed too.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool Parse(std::string_view raw, int64_t min, int64_t max, int64_t& out) {
  std::string_view text = TrimBlanks(raw);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Only one sign, before the prefix: "-$FF" gives -255 but "$-FF" is refused, as are "0x" and "-"
  // with no digits.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  uint64_t magnitude = 0;
  const auto [stop, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || stop != text.data() + text.size()) return false;
  // The negative limit is |min| computed without overflow: for int, -(min + 1) + 1 = 2147483648,
  // so "-2147483648" passes while "2147483648" fails against max.
  const uint64_t limit =
      negative ? static_cast<uint64_t>(-(min + 1)) + 1 : static_cast<uint64_t>(max);
  if (magnitude > limit) return false;
  // 0 - magnitude wraps in unsigned arithmetic, so a magnitude of 2^63 becomes INT64_MIN after the
  // cast.
  out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

[[noreturn]] void NotAnInteger(std::string_view text) {
  throw std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
}

}  // namespace

bool TryParseInteger(std::string_view text, int& out) {
  int64_t value;
  if (!Parse(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value)) {
    return false;
  }
  out = static_cast<int>(value);
  return true;
}

bool TryParseInteger64(std::string_view text, int64_t& out) {
  return Parse(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), out);
}

int StrToInt(std::string_view text) {
  int value;
  if (!TryParseInteger(text, value)) NotAnInteger(text);
  return value;
}

std::optional<int64_t> ParseDecimal64(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Overflow is tested before multiplying: with limit 2^63 - 1 and magnitude 922337203685477580,
    // digit 7 gives (limit - 7) / 10 = 922337203685477580, accepted, while 8 gives
    // 922337203685477579, refused.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

int64_t StrToInt64(std::string_view text) {
  int64_t value;
  if (!TryParseInteger64(text, value)) NotAnInteger(text);
  return value;
}

}  // namespace platform
