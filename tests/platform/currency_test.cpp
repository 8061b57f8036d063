#include "currency.h"

#include <gtest/gtest.h>

namespace {

using platform::Currency;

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
  EXPECT_EQ((Currency::FromCents(5) - Currency::FromCents(7)).Raw(), -200);
}

}  // namespace
