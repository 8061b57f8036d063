/*
 * Checks how TYrCliSiTefInformacao reads its text as integers, cents, dates and times, and how it
 * writes them back. Text that does not parse reads as zero, and writing zero gives the empty
 * string. Dates and times are digit runs whose separators are ignored, and the short timestamp
 * takes its year from the clock passed in.
 */
#include <gtest/gtest.h>

#include "YrCliSiTefBase.h"
#include "tef_test_support.h"

namespace {

using platform::Currency;
using platform::TDateTime;

// Surrounding spaces, tabs and CR are trimmed, and "$1F" reads as hexadecimal 31. Inner spaces,
// trailing letters and numbers beyond 32 bits give 0.
TEST(TYrCliSiTefInformacao, AsIntegerReadsTheTrimmedNumberOrZero) {
  struct Case {
    const char* raw;
    int expected;
  } cases[] = {
      {"123", 123}, {" 42 ", 42},       {"-7", -7},   {"007", 7},
      {"", 0},      {"abc", 0},         {"12a", 0},   {"1 2", 0},
      {"$1F", 31},  {"99999999999", 0}, {"\t5\r", 5}, {"2147483647", 2147483647},
  };
  for (const auto& c : cases) {
    TYrCliSiTefInformacao value;
    value.SetAsString(c.raw);
    EXPECT_EQ(value.AsInteger(), c.expected) << "raw: \"" << c.raw << "\"";
  }
}

// Every digit counts toward cents and each '.' or ',' is skipped, so "1,5" is 15 cents and
// "1.000,00" is 100000 cents. Any other character, such as an inner space or "R$", gives 0.
TEST(TYrCliSiTefInformacao, AsFloatReadsWholeCentsIgnoringSeparators) {
  struct Case {
    const char* raw;
    int64_t cents;
  } cases[] = {
      {"1234", 1234},
      {"12,34", 1234},
      {"12.34", 1234},
      {"1.234", 1234},
      {"1,5", 15},
      {" 100 ", 100},
      {"1.000,00", 100000},
      {"005", 5},
      {"abc", 0},
      {"", 0},
      {"12 34", 0},
      {"-250", -250},
      {"R$ 12,34", 0},
      // Beyond a 32-bit count of cents.
      {"2147483648", 2147483648},
      {"99999999999999", 99999999999999},
  };
  for (const auto& c : cases) {
    TYrCliSiTefInformacao value;
    value.SetAsString(c.raw);
    EXPECT_EQ(value.AsCurrency(), Currency::FromCents(c.cents)) << "raw: \"" << c.raw << "\"";
    // AsFloat is the same count of cents divided by 100.
    EXPECT_DOUBLE_EQ(value.AsFloat(), static_cast<double>(c.cents) / 100) << "raw: " << c.raw;
  }
}

TEST(TYrCliSiTefInformacao, AsFloatOf1234And1Comma5) {
  TYrCliSiTefInformacao value;
  value.SetAsString("1234");
  // Compared exactly: "1234" reads as 12.34, not 1234.
  EXPECT_EQ(value.AsFloat(), 12.34);
  value.SetAsString("1,5");
  EXPECT_EQ(value.AsFloat(), 0.15);
}

TEST(TYrCliSiTefInformacao, WritingAmountsGivesWholeCentsOfAtLeastThreeDigits) {
  struct Case {
    double amount;
    const char* expected;
  } cases[] = {
      {0, ""},          {0.05, "005"},      {12.34, "1234"}, {12.345, "1235"},
      {12.355, "1236"}, {1.5, "150"},       {100, "10000"},  {0.001, "000"},
      {-0.05, "-005"},  {-12.345, "-1235"}, {0.10, "010"},   {1e20, ""},
  };
  for (const auto& c : cases) {
    TYrCliSiTefInformacao value;
    // "old" is set first so that an empty result shows the text was overwritten rather than left
    // in place.
    value.SetAsString("old");
    value.SetAsFloat(c.amount);
    EXPECT_EQ(value.AsString(), c.expected) << "amount: " << c.amount;
  }
  TYrCliSiTefInformacao value;
  value.SetAsCurrency(Currency::FromRaw(123450));  // 12.345 exactly: half away from zero
  EXPECT_EQ(value.AsString(), "1235");
  value.SetAsCurrency(Currency());
  EXPECT_EQ(value.AsString(), "");
}

TEST(TYrCliSiTefInformacao, WritingIntegersLeavesZeroEmpty) {
  TYrCliSiTefInformacao value;
  value.SetAsInteger(42);
  EXPECT_EQ(value.AsString(), "42");
  value.SetAsInteger(-5);
  EXPECT_EQ(value.AsString(), "-5");
  // Zero writes an empty string, not "0".
  value.SetAsInteger(0);
  EXPECT_EQ(value.AsString(), "");
}

TEST(TYrCliSiTefInformacao, DatesAndTimesReadFromTheDigitsOrZeroWhenInvalid) {
  // The clock supplies only the short timestamp's year, 2025 here.
  const platform::FixedClock clock(LocalInstant(2025, 6, 15));
  enum Reading { kDate, kTime, kTimeStamp, kTimeStampSQL };
  // Dates read DDMMYYYY, skipping separators and any digit after the eighth. Times read hhmmss on
  // 30/12/1899, so "000000" is 0 itself. Timestamps read DDMMhhmmss in the clock's year, and SQL
  // timestamps read YYYYMMDDhhmmss. Impossible or short values read 0.
  struct Case {
    Reading reading;
    const char* raw;
    TDateTime expected;
  } cases[] = {
      {kDate, "25122024", DateTime(2024, 12, 25)},
      {kDate, "25/12/2024", DateTime(2024, 12, 25)},
      {kDate, " 01-01-2000 ", DateTime(2000, 1, 1)},
      {kDate, "29022024", DateTime(2024, 2, 29)},
      {kDate, "251220249", DateTime(2024, 12, 25)},
      {kDate, "31022024", 0},
      {kDate, "29022023", 0},
      {kDate, "00012024", 0},
      {kDate, "25132024", 0},
      {kDate, "2512202", 0},
      {kDate, "", 0},
      {kDate, "abcdefgh", 0},
      {kTime, "235959", DateTime(1899, 12, 30, 23, 59, 59)},
      {kTime, "23:59:59", DateTime(1899, 12, 30, 23, 59, 59)},
      {kTime, "000000", 0},
      {kTime, "240000", 0},
      {kTime, "126000", 0},
      {kTime, "12345", 0},
      {kTimeStamp, "3112235959", DateTime(2025, 12, 31, 23, 59, 59)},
      {kTimeStamp, "31/12 23:59:59", DateTime(2025, 12, 31, 23, 59, 59)},
      {kTimeStamp, "2902120000", 0},  // 2025 is not a leap year
      {kTimeStamp, "3112", 0},
      {kTimeStampSQL, "20240305170709", DateTime(2024, 3, 5, 17, 7, 9)},
      {kTimeStampSQL, "2024-03-05 17:07:09", DateTime(2024, 3, 5, 17, 7, 9)},
      {kTimeStampSQL, "20241301000000", 0},
      {kTimeStampSQL, "20240305", 0},
  };
  for (const auto& c : cases) {
    TYrCliSiTefInformacao value(clock);
    value.SetAsString(c.raw);
    TDateTime read = 0;
    switch (c.reading) {
      case kDate:
        read = value.AsDate();
        break;
      case kTime:
        read = value.AsTime();
        break;
      case kTimeStamp:
        read = value.AsTimeStamp();
        break;
      case kTimeStampSQL:
        read = value.AsTimeStampSQL();
        break;
    }
    EXPECT_DOUBLE_EQ(read, c.expected) << "reading " << c.reading << " of \"" << c.raw << "\"";
  }
}

TEST(TYrCliSiTefInformacao, AsTimeStampTakesTheYearOfTheClock) {
  // 2024 is a leap year, so 29/02 reads here, unlike in the 2025 case above.
  platform::FixedClock clock(LocalInstant(2024, 1, 1, 0, 30));
  TYrCliSiTefInformacao value(clock);
  value.SetAsString("2902120000");
  EXPECT_DOUBLE_EQ(value.AsTimeStamp(), DateTime(2024, 2, 29, 12));
  // The clock is changed after the value was built, yet the new year is used: the reading follows
  // the clock at the moment it is made.
  clock.Set(LocalInstant(2031, 12, 31, 23, 30));
  value.SetAsString("3112235959");
  EXPECT_DOUBLE_EQ(value.AsTimeStamp(), DateTime(2031, 12, 31, 23, 59, 59));
}

// Midnight of a real date writes "000000"; only the value 0 writes empty.
TEST(TYrCliSiTefInformacao, DatesAndTimesAreWrittenAsDigitsAndZeroAsEmpty) {
  const TDateTime moment = DateTime(2024, 3, 5, 17, 7, 9);
  const TDateTime midnight = DateTime(2024, 3, 5);
  struct Case {
    void (TYrCliSiTefInformacao::*setter)(TDateTime);
    TDateTime value;
    const char* expected;
  } cases[] = {
      {&TYrCliSiTefInformacao::SetAsDate, moment, "05032024"},
      {&TYrCliSiTefInformacao::SetAsDate, 0, ""},
      {&TYrCliSiTefInformacao::SetAsTime, moment, "170709"},
      {&TYrCliSiTefInformacao::SetAsTime, midnight, "000000"},
      {&TYrCliSiTefInformacao::SetAsTime, 0, ""},
      {&TYrCliSiTefInformacao::SetAsTimeStamp, moment, "0503170709"},
      {&TYrCliSiTefInformacao::SetAsTimeStamp, 0, ""},
      {&TYrCliSiTefInformacao::SetAsTimeStampSQL, moment, "20240305170709"},
      {&TYrCliSiTefInformacao::SetAsTimeStampSQL, 0, ""},
  };
  for (const auto& c : cases) {
    TYrCliSiTefInformacao value;
    value.SetAsString("old");
    (value.*c.setter)(c.value);
    EXPECT_EQ(value.AsString(), c.expected) << "expected " << c.expected;
  }
}

// A written SQL timestamp reads back to the second, while SetAsDate keeps only the day.
TEST(TYrCliSiTefInformacao, WrittenDatesReadBackTheSame) {
  const TDateTime moment = DateTime(2024, 12, 31, 23, 59, 59);
  TYrCliSiTefInformacao value;
  value.SetAsTimeStampSQL(moment);
  EXPECT_DOUBLE_EQ(value.AsTimeStampSQL(), moment);
  value.SetAsDate(moment);
  EXPECT_DOUBLE_EQ(value.AsDate(), DateTime(2024, 12, 31));
}

// Setting Nome leaves the text itself empty.
TEST(TYrCliSiTefInformacao, NomeIsAFreeLabel) {
  TYrCliSiTefInformacao value;
  EXPECT_EQ(value.Nome(), "");
  value.SetNome("Valor");
  EXPECT_EQ(value.Nome(), "Valor");
  EXPECT_EQ(value.AsString(), "");
}

}  // namespace
