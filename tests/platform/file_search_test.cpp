/*
 * Tests the wildcard matcher against a table of pattern and name pairs, then file lookup in a
 * temporary folder, where only regular files whose names fit the pattern come back, in sorted
 * order.
 */
#include "file_search.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

// Matching is case-sensitive and covers the whole name: "*" may match nothing, so "*.tef" takes
// ".tef" but not a name ending ".tmp"; "?" needs exactly one character, so "a?c" rejects "ac".
TEST(MatchesWildcard, StarAndQuestionMark) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.tef", "a.tef", true},
      {"*.tef", ".tef", true},
      {"*.tef", "a.tef.tmp", false},
      {"YrCliSiTef_CliSiTef_*.tef", "YrCliSiTef_CliSiTef_001.tef", true},
      {"YrCliSiTef_CliSiTef_*.tef", "YrCliSiTef_Outro_001.tef", false},
      {"YrCliSiTef_CliSiTef_*.tef", "yrclisitef_clisitef_001.tef", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "aXXbYYbc", true},
      {"a*b*c", "aXXbYYb", false},
      {"**x", "yx", true},
      {"resp.tef", "resp.tef", true},
      {"resp.tef", "resp.te", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::MatchesWildcard(c.pattern, c.name), c.matches)
        << c.pattern << " vs " << c.name;
  }
}

TEST(FindFiles, FindsMatchingFilesSortedAndNeverFolders) {
  TempDir dir;
  for (const char* name : {"YrCliSiTef_CliSiTef_002.tef", "YrCliSiTef_CliSiTef_001.tef",
                           "YrCliSiTef_CliSiTef_001.tef.tmp", "other.tef"}) {
    WriteTextFile(dir / name, "x");
  }
  // A folder whose name fits the pattern, so the lookups below show folders are left out.
  std::filesystem::create_directory(dir / "YrCliSiTef_CliSiTef_003.tef");
  using Paths = std::vector<std::filesystem::path>;
  // The 002 file was written first, yet 001 comes first, so the result is sorted; the ".tmp" file
  // and the folder are excluded.
  EXPECT_EQ(platform::FindFiles(dir / "YrCliSiTef_CliSiTef_*.tef"),
            (Paths{dir / "YrCliSiTef_CliSiTef_001.tef", dir / "YrCliSiTef_CliSiTef_002.tef"}));
  EXPECT_EQ(platform::FindFiles(dir / "other.tef"), (Paths{dir / "other.tef"}));
  EXPECT_EQ(platform::FindFiles(dir / "missing.tef"), Paths{});
  EXPECT_EQ(platform::FindFiles(dir / "YrCliSiTef_CliSiTef_003.tef"), Paths{});
  EXPECT_EQ(platform::FindFiles(dir / "no-such-folder" / "*.tef"), Paths{});
  EXPECT_EQ(platform::FindFiles(dir / ".."), Paths{});
  // The four files written above, without the folder.
  EXPECT_EQ(platform::FindFiles(dir / "*").size(), 4u);
}

}  // namespace
