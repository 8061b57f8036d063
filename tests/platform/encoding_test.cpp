/*
 * Checks conversions between UTF-8 and the Windows-1252 code page, UTF-8 validation, upper-casing
 * of Latin letters, the system's narrow encoding, and the escaping of control bytes for
 * single-line log output. The cases pair text with the exact bytes expected.
 */
#include "encoding.h"

#include <gtest/gtest.h>

namespace {

using platform::FromAnsi;
using platform::ToAnsi;

struct AnsiCase {
  std::string utf8;
  std::string ansi;
};

TEST(Encoding, ConvertsBetweenUtf8AndWindows1252) {
  const AnsiCase cases[] = {
      {"", ""},
      {"abc 123", "abc 123"},
      {"ç ã é Ç", "\xE7 \xE3 \xE9 \xC7"},
      {"€", "\x80"},
      {"“aspas”",
       "\x93"
       "aspas\x94"},
      {"ÿ", "\xFF"},
      {"\x01\x7F", "\x01\x7F"},
  };
  // Each case is checked in both directions, so every mapping listed must be one to one.
  for (const auto& c : cases) {
    EXPECT_EQ(ToAnsi(c.utf8), c.ansi) << c.utf8;
    EXPECT_EQ(FromAnsi(c.ansi), c.utf8) << c.utf8;
  }
}

// A valid but unmappable sequence becomes one '?', whatever its length. Bytes that form no valid
// sequence become one '?' each, as the overlong pair shows.
TEST(Encoding, UnmappableCharactersBecomeQuestionMarks) {
  EXPECT_EQ(ToAnsi("a\xE4\xB8\xAD"
                   "b"),
            "a?b");                            // a CJK character
  EXPECT_EQ(ToAnsi("\xF0\x9F\x98\x80"), "?");  // outside the BMP
  EXPECT_EQ(ToAnsi("x\xC3"), "x?");            // truncated sequence
  EXPECT_EQ(ToAnsi("\xC0\xAF"), "??");         // overlong '/'
}

TEST(Encoding, UndefinedWindows1252BytesMapToC1Controls) {
  // A byte the code page leaves undefined goes to the control character of the same number, so
  // every byte survives a round trip.
  EXPECT_EQ(FromAnsi("\x81"), "\xC2\x81");
  EXPECT_EQ(ToAnsi("\xC2\x81"), "\x81");
}

TEST(Encoding, ValidatesUtf8) {
  EXPECT_TRUE(platform::IsValidUtf8("ação \xF0\x9F\x98\x80"));
  EXPECT_FALSE(platform::IsValidUtf8("\xFF"));
  EXPECT_FALSE(platform::IsValidUtf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(platform::IsValidUtf8("\xE3\x81"));      // truncated
  // Long ASCII runs are passed over a word at a time: what follows one is still checked, whatever
  // the word it starts in.
  const std::string ascii(19, 'a');
  // The sequence is placed at each of the 20 offsets in a run of 19 letters, with ASCII on both
  // sides of it.
  for (size_t at = 0; at <= ascii.size(); ++at) {
    const std::string before = ascii.substr(0, at), after = ascii.substr(at);
    EXPECT_TRUE(platform::IsValidUtf8(before + "\xC3\xA7" + after)) << at;
    EXPECT_FALSE(platform::IsValidUtf8(before + "\xC3" + after)) << at;
    EXPECT_FALSE(platform::IsValidUtf8(before + "\xED\xA0\x80" + after)) << at;
  }
}

TEST(Encoding, UpperCasesLatinLetters) {
  // ÿ and ß are left as they are, and a byte that is not valid UTF-8 passes through unchanged.
  EXPECT_EQ(platform::UpperCaseLatin("2:débito ç ÿ ß x\xFF"), "2:DÉBITO Ç ÿ ß X\xFF");
  EXPECT_EQ(platform::UpperCaseLatin("÷"), "÷");
}

TEST(Encoding, UpperCasesTheFirstCharacter) {
  EXPECT_EQ(platform::UpperFirstCharacter("dezembro-2026"), "Dezembro-2026");
  EXPECT_EQ(platform::UpperFirstCharacter("março"), "Março");
  EXPECT_EQ(platform::UpperFirstCharacter("école"), "École");
  EXPECT_EQ(platform::UpperFirstCharacter("2026"), "2026");
  EXPECT_EQ(platform::UpperFirstCharacter(""), "");
}

TEST(Encoding, TextForTheSystemsFilesIsInItsNarrowEncoding) {
#if defined(_WIN32)
  // The ANSI code page of a Brazilian (and of an English) Windows: 1252.
  EXPECT_EQ(platform::ToSystemNarrow("Serviço € ok"), "Servi\xE7o \x80 ok");
  EXPECT_EQ(platform::ToSystemNarrow("日本"), "??");
#else
  EXPECT_EQ(platform::ToSystemNarrow("Serviço € ok"), "Serviço € ok");
  EXPECT_EQ(platform::ToSystemNarrow("日本"), "日本");
#endif
  EXPECT_EQ(platform::ToSystemNarrow(""), "");
}

}  // namespace

namespace {

TEST(Encoding, ALogLineKeepsEveryControlByteOnItsLine) {
  const struct {
    std::string text;
    std::string line;
  } cases[] = {
      {"Pagamento aprovado", "Pagamento aprovado"},
      {"Caixa 1\r\n-- 13/12 09:00:00:000 - Confirma=1",
       "Caixa 1\\r\\n-- 13/12 09:00:00:000 - Confirma=1"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b[2J\tfim\x7f", "\\x1B[2J\tfim\\x7F"},
      {"Cart\xC3\xA3o C:\\dll", "Cart\xC3\xA3o C:\\dll"},  // UTF-8 and backslashes as they are
  };
  // Carriage returns and line feeds become \r and \n, and other control bytes become \x with two
  // upper-case hex digits. Tabs, backslashes and UTF-8 stay as they are.
  for (const auto& c : cases) EXPECT_EQ(platform::OneLogLine(c.text), c.line) << c.line;
}

}  // namespace
