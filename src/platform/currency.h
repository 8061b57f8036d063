// Money as a fixed-point amount: a 64-bit integer equal to the amount x 10 000. Never a double.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

namespace platform {

class Currency {
 public:
  constexpr Currency() = default;

  // Multiplies by 10 000 and rounds to the nearest integer, ties to even.
  static Currency FromDouble(double amount);
  static constexpr Currency FromRaw(int64_t raw) {
    Currency c;
    c.raw_ = raw;
    return c;
  }
  // Whole cents, e.g. 1234 -> 12.34.
  static constexpr Currency FromCents(int64_t cents) { return FromRaw(cents * 100); }

  constexpr int64_t Raw() const { return raw_; }
  double ToDouble() const { return static_cast<double>(raw_) / 10000.0; }
  // The amount rounded to whole cents (ties to even), as a count of cents.
  int64_t RoundedCents() const;
  // The amount rounded to two decimals (ties to even).
  Currency RoundTo2Decimals() const { return FromCents(RoundedCents()); }

  constexpr Currency operator+(Currency o) const { return FromRaw(raw_ + o.raw_); }
  constexpr Currency operator-(Currency o) const { return FromRaw(raw_ - o.raw_); }
  constexpr Currency operator-() const { return FromRaw(-raw_); }
  Currency& operator+=(Currency o) {
    raw_ += o.raw_;
    return *this;
  }
  Currency& operator-=(Currency o) {
    raw_ -= o.raw_;
    return *this;
  }
  constexpr auto operator<=>(const Currency&) const = default;

 private:
  int64_t raw_ = 0;
};

// Reads a decimal number written with `decimal_separator` (no thousands grouping, no exponent):
// an optional sign, digits, and optionally the separator and more digits, blanks around allowed.
// Digits beyond the fourth decimal are rounded half to even. False for anything else.
bool TryParseDecimal(std::string_view text, char decimal_separator, Currency& out);

}  // namespace platform
