/*
 * Checks the two-decimal text of amounts with the separator given, always rounding half away from
 * zero. FormatCurrency works on fixed-point Currency values, where halves are exact, while
 * FormatAmount rounds the value a double actually holds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "YrCliSiTefUtil.h"

namespace {

// FromRaw counts ten-thousandths, as 26750 for 2.675 shows. So -50 is -0.005 and becomes -0,01,
// while -49 rounds to zero and loses its sign; the last two cases go beyond 32-bit cents.
TEST(FormatCurrency, ExactWholeCentsRoundedHalfAwayFromZero) {
  const struct {
    platform::Currency value;
    const char* expected;
  } cases[] = {
      {platform::Currency(), "0,00"},
      {platform::Currency::FromCents(5), "0,05"},
      {platform::Currency::FromRaw(26750), "2,68"},  // the decimal 2.675, not its double
      {platform::Currency::FromRaw(-50), "-0,01"},
      {platform::Currency::FromRaw(-49), "0,00"},
      {platform::Currency::FromCents(2147483648), "21474836,48"},
      {platform::Currency::FromCents(999'999'999'999), "9999999999,99"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCurrency(c.value, ','), c.expected) << c.expected;
}

// NaN and infinity both give "0,00", whereas 1e20 is written out in full.
TEST(FormatAmount, TwoDecimalsRoundedHalfAwayFromZeroOnEighteenDigits) {
  struct Case {
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {0, "0,00"},
      {12.5, "12,50"},
      {1, "1,00"},
      {0.125, "0,13"},  // an exact half goes away from zero
      {-0.125, "-0,13"},
      {2.675, "2,67"},  // stored as 2.67499999999999982...
      {1.005, "1,00"},  // stored as 1.00499999999999989...
      {0.005, "0,01"},  // stored as 0.00500000000000000010...
      {0.0049, "0,00"},
      {0.001, "0,00"},
      {1e-300, "0,00"},
      {-0.004, "0,00"},  // rounds to zero: no sign
      {-0.005, "-0,01"},
      {9.995, "9,99"},       // stored as 9.99499999999999922...
      {999.999, "1000,00"},  // the carry adds a digit
      {99.996, "100,00"},
      {1234567.891, "1234567,89"},
      {-98787158, "-98787158,00"},
      {1e20, "100000000000000000000,00"},
      {std::numeric_limits<double>::quiet_NaN(), "0,00"},
      {std::numeric_limits<double>::infinity(), "0,00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatAmount(c.value, ','), c.expected) << c.value;
  }
}

TEST(FormatAmount, UsesTheGivenDecimalSeparator) { EXPECT_EQ(FormatAmount(12.5, '.'), "12.50"); }

}  // namespace
