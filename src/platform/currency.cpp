/*
 * Implements the rounding and parsing of Currency, whose raw value is the amount times 10 000.
 * FromDouble and TryParseDecimal both build that raw value, and RoundedCents reduces it to whole
 * cents; each of them rounds half to even.
 */
#include "currency.h"

#include <cmath>
#include <cstdint>

namespace platform {

Currency Currency::FromDouble(double amount) {
  // nearbyint rounds with the default rounding mode: to nearest, ties to even.
  return FromRaw(static_cast<int64_t>(std::nearbyint(amount * 10000.0)));
}

// Integer division truncates toward zero, so cents and rest keep raw_'s sign and the remainder
// alone decides. Raw 12350 gives 123 with rest 50, and 123 is odd, so the result is 124. Raw 12250
// stays 122, and raw -12350 gives -124.
int64_t Currency::RoundedCents() const {
  int64_t cents = raw_ / 100;
  int64_t rest = raw_ % 100;  // same sign as raw_
  if (rest > 50 || (rest == 50 && (cents % 2 != 0))) {
    ++cents;
  } else if (rest < -50 || (rest == -50 && (cents % 2 != 0))) {
    --cents;
  }
  return cents;
}

bool TryParseDecimal(std::string_view text, char decimal_separator, Currency& out) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const size_t separator = text.find(decimal_separator);
  const std::string_view whole = text.substr(0, separator);
  const std::string_view fraction =
      separator == std::string_view::npos ? std::string_view() : text.substr(separator + 1);
  const auto digits_only = [](std::string_view part) {
    for (char c : part) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  };
  // Rejects a lone sign or separator. Any other character, such as a second separator or a blank
  // inside the number, lands in a part that must hold only digits, so it is rejected too.
  if ((whole.empty() && fraction.empty()) || !digits_only(whole) || !digits_only(fraction)) {
    return false;
  }
  // Checking raw against INT64_MAX / 100 before each multiply keeps raw * 10 + digit within
  // int64_t, so a number that is too large returns false instead of overflowing.
  constexpr int64_t kLimit = INT64_MAX / 100;
  int64_t raw = 0;
  for (char c : whole) {
    if (raw > kLimit) return false;
    raw = raw * 10 + (c - '0');
  }
  // The fraction is padded or cut to exactly four digits, so "12,3" with ',' gives whole 12 and
  // then raw 123000.
  for (size_t i = 0; i < 4; ++i) {
    if (raw > kLimit) return false;
    raw = raw * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  }
  if (fraction.size() > 4) {
    // Half to even on what lies beyond the fourth decimal.
    const std::string_view rest = fraction.substr(4);
    // Example: "0,00015" leaves raw 1 with rest "5", an exact half on an odd raw, so raw becomes
    // 2. "0,00025" leaves raw 2 with rest "5", which is even, so it stays 2.
    const bool above_half = rest[0] > '5' || (rest[0] == '5' && rest.find_first_not_of('0', 1) !=
                                                                    std::string_view::npos);
    if (above_half || (rest[0] == '5' && raw % 2 != 0)) ++raw;
  }
  out = Currency::FromRaw(negative ? -raw : raw);
  return true;
}

}  // namespace platform
