/*
 * Checks the fixed-point Currency type, whose raw value counts ten-thousandths of a unit (12.34 is
 * 123400), through its conversions from doubles and cents, its rounding to cents and its reading
 * of text with a chosen decimal separator. Every rounding it expects is half to even.
 */
#include "currency.h"

#include <gtest/gtest.h>

namespace {

using platform::Currency;

// 0.00075 is 7.5 raw and goes up to the even 8, while 0.00025 is 2.5 raw and goes down to the even
// 2.
TEST(Currency, FromDoubleRoundsHalfToEven) {
  struct Case {
    double amount;
    int64_t raw;
  } cases[] = {
      {12.34, 123400}, {0.00005, 0},     {0.00075, 8}, {0.00025, 2},
      {-0.00025, -2},  {100.0, 1000000}, {0.1, 1000},  {1234567.8912, 12345678912},
  };
  for (const auto& c : cases) EXPECT_EQ(Currency::FromDouble(c.amount).Raw(), c.raw) << c.amount;
}

// 123450 is 1234.50 cents and stays at 1234, while 123350 is 1233.50 and goes up to 1234. Raw 50
// and 150 give 0 and 2.
TEST(Currency, RoundsToTwoDecimalsHalfToEven) {
  struct Case {
    int64_t raw;
    int64_t cents;
  } cases[] = {{123450, 1234},   {123350, 1234}, {123351, 1234}, {123451, 1235}, {-123450, -1234},
               {-123350, -1234}, {49, 0},        {50, 0},        {150, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(Currency::FromRaw(c.raw).RoundedCents(), c.cents) << c.raw;
  }
  EXPECT_EQ(Currency::FromRaw(123451).RoundTo2Decimals(), Currency::FromCents(1235));
}

TEST(Currency, ArithmeticIsExact) {
  Currency total = Currency::FromCents(10);
  for (int i = 0; i < 9; ++i) total += Currency::FromCents(10);
  EXPECT_EQ(total, Currency::FromCents(100));
  EXPECT_DOUBLE_EQ(total.ToDouble(), 1.0);
  // Five cents less seven is minus two cents, so a cent is 100 raw.
  EXPECT_EQ((Currency::FromCents(5) - Currency::FromCents(7)).Raw(), -200);
}

TEST(Currency, ReadsDecimalsWrittenWithTheRegionalSeparator) {
  const struct {
    const char* text;
    bool ok;
    int64_t raw;
  } cases[] = {
      {"12,50", true, 125000},
      {"12", true, 120000},
      {" 12,5 ", true, 125000},
      {"-0,05", true, -500},
      {",5", true, 5000},
      {"5,", true, 50000},
      {"0,00005", true, 0},
      {"0,00015", true, 2},
      {"0,000151", true, 2},
      {"12.50", false, 0},
      {"1.234,50", false, 0},
      {"", false, 0},
      {",", false, 0},
      {"abc", false, 0},
      {"1e3", false, 0},
      {"12,5,0", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    // Starts from -7 so that a success that left the value untouched would not pass.
    Currency value = Currency::FromRaw(-7);
    EXPECT_EQ(platform::TryParseDecimal(c.text, ',', value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value.Raw(), c.raw) << c.text;
    }
  }
  Currency value;
  EXPECT_TRUE(platform::TryParseDecimal("12.50", '.', value));
  EXPECT_EQ(value, Currency::FromCents(1250));
}

}  // namespace
