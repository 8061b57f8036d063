/*
 * Tests INI reading through a temporary file: lookup ignoring case, defaults when a file, section
 * or key is absent, fresh reads after edits, integer and boolean parsing, and equal results from
 * every encoding an editor saves.
 */
#include "profile_file.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

// "[SITEF]" comes before "[sitef]", so pdv_number reads 7, not 8; blanks around values and the
// quotes around "HP Laser" are stripped. Outside Windows a key absent from the first matching
// section is still found in a later one.
TEST(ProfileFile, ReadsSectionsAndKeysIgnoringCaseFirstMatchWins) {
  TempDir dir;
  WriteTextFile(dir / "a.ini",
                "; comment\r\n"
                "[Other]\r\npdv_number=99\r\n"
                "[SITEF]\r\n  PDV_Number = 7 \r\nprinter= \"HP Laser\" \r\n"
                "[sitef]\r\npdv_number=8\r\nqrcode_on_pinpad=1\r\n");
  platform::ProfileFile ini(dir / "a.ini");
  EXPECT_EQ(ini.ReadInteger("sitef", "pdv_number", 0), 7);
  EXPECT_EQ(ini.ReadString("Sitef", "printer", ""), "HP Laser");
#ifdef _WIN32
  // GetPrivateProfileString looks only in the first section of a name.
  EXPECT_FALSE(ini.ReadBool("Sitef", "qrcode_on_pinpad", false));
#else
  EXPECT_TRUE(ini.ReadBool("Sitef", "qrcode_on_pinpad", false));
#endif
  EXPECT_EQ(ini.ReadString("sitef", "missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("nosuch", "printer", "dflt"), "dflt");
}

// Find returns an empty string for a key present without a value, and nullopt when the key, the
// section or the whole file is absent.
TEST(ProfileFile, FindTellsAMissingKeyFromAnEmptyOne) {
  TempDir dir;
  WriteTextFile(dir / "a.ini", "[sitef]\r\nprinter=\r\npdv_number = 7 \r\n");
  const platform::ProfileFile ini(dir / "a.ini");
  EXPECT_EQ(ini.Find("SITEF", "pdv_number"), "7");
  EXPECT_EQ(ini.Find("sitef", "printer"), "");
  EXPECT_EQ(ini.Find("sitef", "qrcode_on_pinpad"), std::nullopt);
  EXPECT_EQ(ini.Find("server", "printer"), std::nullopt);
  EXPECT_EQ(platform::ProfileFile(dir / "none.ini").Find("sitef", "printer"), std::nullopt);
}

TEST(ProfileFile, MissingFileGivesDefaults) {
  TempDir dir;
  platform::ProfileFile ini(dir / "none.ini");
  EXPECT_EQ(ini.ReadInteger("sitef", "pdv_number", 0), 0);
  EXPECT_FALSE(ini.ReadBool("Sitef", "qrcode_on_pinpad", false));
  EXPECT_EQ(ini.ReadString("sitef", "printer", ""), "");
}

// The second value arrives through the same object after the rewrite, so the file is read again at
// each call.
TEST(ProfileFile, ReadsEveryCallSoEditsTakeEffect) {
  TempDir dir;
  WriteTextFile(dir / "a.ini", "[sitef]\npdv_number=1\n");
  platform::ProfileFile ini(dir / "a.ini");
  EXPECT_EQ(ini.ReadInteger("sitef", "pdv_number", 0), 1);
  WriteTextFile(dir / "a.ini", "[sitef]\npdv_number=2\n");
  EXPECT_EQ(ini.ReadInteger("sitef", "pdv_number", 0), 2);
}

// Any value that does not parse whole as a 32-bit integer, such as "7abc", "1.5" or "99999999999",
// gives the default 5; "$1A" reads as hexadecimal 26.
TEST(ProfileFile, IntegersThatDoNotParseGiveTheDefault) {
  struct Case {
    const char* value;
    int expected;
  } cases[] = {
      {"7", 7},
      {" 12 ", 12},
      {"-3", -3},
      {"$1A", 26},
      {"0x10", 16},
      {"", 5},
      {"abc", 5},
      {"7abc", 5},
      {"1.5", 5},
      {"99999999999", 5},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"0", 0},
  };
  TempDir dir;
  for (const auto& c : cases) {
    WriteTextFile(dir / "a.ini", std::string("[sitef]\nkey=") + c.value + "\n");
    platform::ProfileFile ini(dir / "a.ini");
    EXPECT_EQ(ini.ReadInteger("sitef", "key", 5), c.expected) << "value: " << c.value;
  }
}

// Any nonzero integer, including -1, reads true; "yes" and an empty value read false.
TEST(ProfileFile, BooleansAreIntegersZeroOrNot) {
  struct Case {
    const char* value;
    bool expected;
  } cases[] = {{"0", false}, {"1", true}, {"2", true}, {"-1", true}, {"yes", false}, {"", false}};
  TempDir dir;
  for (const auto& c : cases) {
    WriteTextFile(dir / "a.ini", std::string("[Sitef]\nqrcode_on_pinpad=") + c.value + "\n");
    platform::ProfileFile ini(dir / "a.ini");
    EXPECT_EQ(ini.ReadBool("Sitef", "qrcode_on_pinpad", false), c.expected) << c.value;
  }
}

}  // namespace

namespace {

// Builds UTF-16 from ASCII text: a byte-order mark, then each character with a zero byte before it
// for big-endian or after it for little-endian, so "a" little-endian becomes FF FE, 'a', 0.
std::string Utf16(const std::string& ascii, bool big_endian) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) bytes += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  return bytes;
}

// The file as editors save it: Notepad's "UTF-8" (a byte-order mark) and "Unicode" (UTF-16),
// mixed line ends and Latin-1 comments. Each gives the same terminal number.
TEST(ProfileFile, EveryEncodingAnEditorSavesReadsTheSame) {
  // The reference text; every case below is this in another encoding or with other line ends and
  // comments, and each must still give 7 and "Caixa 1".
  const std::string plain = "[sitef]\r\npdv_number=7\r\nprinter=Caixa 1\r\n";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"plain", plain},
      {"a UTF-8 mark", "\xEF\xBB\xBF" + plain},
      {"UTF-16", Utf16(plain, false)},
#ifndef _WIN32  // the system reads only little-endian UTF-16
      {"big-endian UTF-16", Utf16(plain, true)},
      {"lone CRs", "[sitef]\rpdv_number=7\rprinter=Caixa 1\r"},
#endif
      {"mixed line ends and Latin-1 comments",
       "; configura\xE7\xE3o do caixa\n[sitef]\r\n; n\xFAmero do "
       "PDV\npdv_number=7\r\nprinter=Caixa 1\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteTextFile(dir / "a.ini", c.bytes);
    platform::ProfileFile ini(dir / "a.ini");
    EXPECT_EQ(ini.ReadInteger("sitef", "pdv_number", 0), 7) << c.what;
    EXPECT_EQ(ini.ReadString("sitef", "printer", ""), "Caixa 1") << c.what;
  }
}

}  // namespace
