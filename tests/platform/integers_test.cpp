/*
 * Checks the integer parsers against one shared table: each text either parses to a value within
 * 32 or 64 bits or fails, and StrToInt reports failure with an exception naming the text.
 */
#include "integers.h"

#include <gtest/gtest.h>

namespace {

// Surrounding blanks and one leading sign are allowed, and "$" or "0x" in either case mark
// hexadecimal; fractions, inner blanks, a doubled sign, a bare prefix and one past INT64_MAX all
// fail.
TEST(Integers, ParsesWithTheClassicRules) {
  const struct {
    const char* text;
    bool is32;
    bool is64;
    int64_t value;
  } cases[] = {
      {"15", true, true, 15},
      {" -15 ", true, true, -15},
      {"+7", true, true, 7},
      {"$ff", true, true, 255},
      {"0X1f", true, true, 31},
      {"2147483647", true, true, 2147483647},
      {"-2147483648", true, true, -2147483648LL},
      {"2147483648", false, true, 2147483648LL},
      {"1099511627776", false, true, 1099511627776LL},
      {"9223372036854775807", false, true, INT64_MAX},
      {"-9223372036854775808", false, true, INT64_MIN},
      {"9223372036854775808", false, false, 0},
      {"15.0", false, false, 0},
      {"abc", false, false, 0},
      {"", false, false, 0},
      {"-", false, false, 0},
      {"--1", false, false, 0},
      {"1 2", false, false, 0},
      {"0x", false, false, 0},
  };
  for (const auto& c : cases) {
    int value32 = 0;
    int64_t value64 = 0;
    EXPECT_EQ(platform::TryParseInteger(c.text, value32), c.is32) << c.text;
    EXPECT_EQ(platform::TryParseInteger64(c.text, value64), c.is64) << c.text;
    if (c.is32) {
      EXPECT_EQ(value32, c.value) << c.text;
    }
    if (c.is64) {
      EXPECT_EQ(value64, c.value) << c.text;
    }
  }
}

TEST(Integers, ConversionErrorsNameTheText) {
  EXPECT_EQ(platform::StrToInt("42"), 42);
  try {
    platform::StrToInt("abc");
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "'abc' is not a valid integer value");
  }
  // 2147483648 is one past the 32-bit maximum, so StrToInt throws while StrToInt64 returns it.
  EXPECT_THROW(platform::StrToInt("2147483648"), std::invalid_argument);
  EXPECT_EQ(platform::StrToInt64("2147483648"), 2147483648LL);
}

}  // namespace
