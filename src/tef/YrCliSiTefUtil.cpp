/*
 * Implements the engine's text helpers: trimming, digit and case filters, integer and amount
 * parsing, two-decimal formatting of doubles and of fixed-point currency, zero padding and
 * content-line keys, line splitting and joining, and reversible byte escaping. The functions keep
 * no state. BuildKey builds on ZeroPadded. EscapeBytes and UnescapeBytes share the "\x" plus two
 * hexadecimal digits form, with HexValue decoding what kHex encodes.
 */
#include "YrCliSiTefUtil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "profile_file.h"

namespace {

// The cast to unsigned char stops bytes 128-255, which are negative as signed char, from counting
// as blanks; only bytes 0 to 32 do.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Value of one hexadecimal digit in either case, or -1, which UnescapeBytes uses to reject the
// pair.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Walks back from the end, so an empty or all-blank text gives an empty string.
std::string TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && IsBlankOrControl(text[end - 1])) --end;
  return std::string(text.substr(0, end));
}

std::string OnlyDigits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

std::string UpperCaseAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// TryParseInteger decides which forms are accepted; the default comes back whenever it fails.
int StrToIntDef(std::string_view text, int default_value) {
  int value;
  return platform::TryParseInteger(std::string(text), value) ? value : default_value;
}

// The whole text is checked by hand before from_chars runs, so blanks, a second sign or trailing
// text give false, and `out` is written only by the final conversion.
bool TryParseAmount(std::string_view text, double& out) {
  std::string number(text);
  for (char& c : number) {
    if (c == ',') c = '.';
  }
  // On an empty text number[0] is the terminating '\0', which is not a sign; no digits are then
  // counted and the function returns false.
  size_t i = number[0] == '+' || number[0] == '-' ? 1 : 0;
  size_t digits = 0, points = 0;
  // Scans the mantissa up to the first 'e' or 'E': "1,5e3" has become "1.5e3" and counts two
  // digits and one point.
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    if (number[i] == '.') {
      ++points;
    } else if (number[i] >= '0' && number[i] <= '9') {
      ++digits;
    } else {
      return false;
    }
  }
  if (digits == 0 || points > 1) return false;
  // An exponent needs at least one digit, so "1e" and "1e+" are rejected and "1e-2" passes.
  if (i < number.size()) {  // exponent
    size_t j = i + 1;
    if (j < number.size() && (number[j] == '+' || number[j] == '-')) ++j;
    if (j == number.size()) return false;
    for (; j < number.size(); ++j) {
      if (number[j] < '0' || number[j] > '9') return false;
    }
  }
  // from_chars does not accept a leading '+', so it is skipped; a '-' is left for from_chars to
  // read.
  const char* begin = number.data() + (number[0] == '+' ? 1 : 0);
  const auto [end, error] = std::from_chars(begin, number.data() + number.size(), out);
  return error == std::errc() && end == number.data() + number.size();
}

std::string FormatAmount(double value, char decimal_separator) {
  // Hundredths of the value, as decimal digits: the first 18 significant digits of |value|,
  // shifted so that the last kept digit is the second decimal, rounded on the next digit.
  std::string hundredths = "0";
  if (std::isfinite(value) && value != 0) {
    char buffer[40];
    // %.17e prints 18 significant digits as d.ddddddddddddddddde±XX; digits joins the first one to
    // the 17 after the point.
    std::snprintf(buffer, sizeof buffer, "%.17e", std::fabs(value));
    const std::string digits = std::string(1, buffer[0]) + std::string(buffer + 2, 17);
    // keep is the count of digits up to the second decimal: exponent plus one integer digits, plus
    // two. For 0.125, printed 1.25000000000000000e-01, keep is 2, hundredths becomes "012", and
    // the next digit, 5, rounds it to "013".
    const int keep = std::atoi(std::strchr(buffer, 'e') + 1) + 3;
    // With keep at 18 or more, no kept digit lies past the hundredths, so zeros are appended
    // instead of rounding: 1e20 gives keep 23 and five zeros.
    if (keep >= 18) {
      hundredths = digits + std::string(static_cast<size_t>(keep - 18), '0');
    } else if (keep >= 0) {
      // The leading "0" leaves room for a carry, so a round-up of "0999" gives "1000". A keep of
      // 0, as for 0.005, keeps no digits and rounds on the first one, giving "1" and then "0,01";
      // a negative keep leaves "0".
      hundredths = "0" + digits.substr(0, static_cast<size_t>(keep));
      if (digits[static_cast<size_t>(keep)] >= '5') {
        size_t i = hundredths.size();
        while (hundredths[--i] == '9') hundredths[i] = '0';
        ++hundredths[i];
      }
    }
  }
  // find_first_not_of returns npos when every digit is zero; min turns that into size, which marks
  // the zero case and drops the minus sign.
  const size_t first = std::min(hundredths.find_first_not_of('0'), hundredths.size());
  const bool zero = first == hundredths.size();
  hundredths = hundredths.substr(first);
  // Padding to three digits keeps one integer digit before the separator: "13" becomes "013", then
  // "0,13".
  if (hundredths.size() < 3) hundredths.insert(0, 3 - hundredths.size(), '0');
  hundredths.insert(hundredths.size() - 2, 1, decimal_separator);
  return (value < 0 && !zero ? "-" : "") + hundredths;
}

std::string FormatCurrency(platform::Currency value, char decimal_separator) {
  const int64_t raw = value.Raw();
  // Negating through uint64_t keeps the most negative int64_t from overflowing.
  const uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  // Dividing by 100 gives cents, so a raw unit is a hundredth of a cent. Adding 50 first rounds
  // the magnitude half away from zero: raw 12350 gives 124 cents, "1,24", and raw -12350 gives
  // "-1,24".
  const uint64_t cents = (magnitude + 50) / 100;
  std::string text = std::to_string(cents);
  if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
  text.insert(text.size() - 2, 1, decimal_separator);
  // Anything under half a cent rounds to 0 cents and gets no minus sign.
  return (raw < 0 && cents != 0 ? "-" : "") + text;
}

std::string ZeroPadded(long long value, int width) {
  char buffer[32];
  // The width pads the digits only, with the sign printed apart; the magnitude is negated as
  // unsigned, so the most negative long long does not overflow.
  std::snprintf(buffer, sizeof buffer, "%s%0*llu", value < 0 ? "-" : "", width,
                value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                          : static_cast<unsigned long long>(value));
  return buffer;
}

std::string BuildKey(int identificacao, int sequencia) {
  // Only the sequence is cut; the identification keeps every digit beyond three.
  return ZeroPadded(identificacao, 3) + "-" + ZeroPadded(sequencia, 3).substr(0, 3);
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // A CR directly followed by LF is one break, so "a\r\nb" gives two lines and "a\r\rb" gives
    // three, the middle one empty.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last break becomes one more line; an empty text gives no lines.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string JoinLinesCrLf(const std::vector<std::string>& lines) {
  size_t size = 0;
  // Sizes the result exactly: each line plus its two break bytes.
  for (const auto& line : lines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string EscapeBytes(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const auto byte = static_cast<unsigned char>(value[i]);
    // Only a backslash followed by 'x' is escaped; any other backslash cannot start an escape on
    // reading, so it stays literal.
    const bool starts_escape = byte == '\\' && i + 1 < value.size() && value[i + 1] == 'x';
    // Bytes 32 to 127 pass through unchanged; 0xE7, for example, becomes "\xE7".
    if (byte < 32 || byte > 127 || starts_escape) {
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0x0F];
    } else {
      escaped += static_cast<char>(byte);
    }
  }
  return escaped;
}

std::string UnescapeBytes(std::string_view value) {
  std::string plain;
  plain.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    // i + 3 < size requires both digit positions to exist; a shorter tail is copied byte by byte.
    if (value[i] == '\\' && i + 3 < value.size() && value[i + 1] == 'x') {
      const int high = HexValue(value[i + 2]);
      const int low = HexValue(value[i + 3]);
      plain += high >= 0 && low >= 0 ? static_cast<char>(high * 16 + low) : ' ';
      // With the loop's ++i, this skips all four characters of the escape, even when they decoded
      // to a blank.
      i += 3;
    } else {
      plain += value[i];
    }
  }
  return plain;
}
