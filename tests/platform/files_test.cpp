#include "files.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace {

// A folder a shop named with accents and blanks, reached through the text the engine keeps of
// its path: the same folder, not one named after the UTF-8 bytes taken one by one.
TEST(Files, PathsMadeFromTextNameTheFolderTheTextNames) {
  TempDir dir;
  const std::filesystem::path folder = dir.path() / std::u8string(u8"Automação Corvane");
  std::filesystem::create_directories(folder);
  platform::WriteFileAtomically(folder / "a.txt", "x", false);
  const std::string text = (folder / "a.txt").string();
  EXPECT_EQ(platform::Utf8Path(text), folder / "a.txt");
  EXPECT_EQ(platform::ReadWholeFile(platform::Utf8Path(text)), "x");
#if defined(_WIN32)
  // An older INI in the ANSI code page holds the same name in Windows-1252.
  EXPECT_EQ(platform::Utf8Path("Automa\xE7\xE3o"), std::filesystem::path(L"Automa\u00E7\u00E3o"));
#endif
}

TEST(Files, AtomicWriteReplacesContentsAndLeavesNoTemporary) {
  TempDir dir;
  platform::WriteFileAtomically(dir / "f.txt", "one", false);
  platform::WriteFileAtomically(dir / "f.txt", "two\r\n", true);
  EXPECT_EQ(ReadTextFile(dir / "f.txt"), "two\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "f.txt.tmp"));
}

TEST(Files, AtomicWriteIntoAMissingFolderThrowsAndWritesNothing) {
  TempDir dir;
  EXPECT_THROW(platform::WriteFileAtomically(dir / "gone" / "f.txt", "x", true),
               std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

TEST(Files, FailedAtomicWriteKeepsTheOldContents) {
  TempDir dir;
  platform::WriteFileAtomically(dir / "f.txt", "old", true);
  std::filesystem::create_directory(dir / "f.txt.tmp");  // the temporary cannot be created
  EXPECT_THROW(platform::WriteFileAtomically(dir / "f.txt", "new", true), std::runtime_error);
  EXPECT_EQ(ReadTextFile(dir / "f.txt"), "old");
}

// A file written in pieces stays only once finished: a writer given up on, or one whose file cannot
// be made, leaves nothing behind.
TEST(Files, AFileWrittenInPiecesStaysOnlyOnceFinished) {
  TempDir dir;
  {
    platform::FileWriter writer(dir / "kept.pdf");
    writer.Write("%PDF-");
    writer.Write(std::string(100000, 'x'));
    writer.Finish();
  }
  EXPECT_EQ(ReadTextFile(dir / "kept.pdf"), "%PDF-" + std::string(100000, 'x'));
  WriteTextFile(dir / "dropped.pdf", "an older file of the name");
  {
    platform::FileWriter writer(dir / "dropped.pdf");
    writer.Write("half a document");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "dropped.pdf"));
  EXPECT_THROW(platform::FileWriter(dir / "gone" / "f.pdf"), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

TEST(Files, ConcurrentAppendsNeverInterleaveLines) {
  TempDir dir;
  const auto file = dir / "log.txt";
  constexpr int kThreads = 4, kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string line = std::string(200, static_cast<char>('a' + t)) + "\r\n";
      for (int i = 0; i < kLines; ++i) ASSERT_TRUE(platform::AppendToFile(file, line));
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string content = ReadTextFile(file);
  ASSERT_EQ(content.size(), size_t{kThreads * kLines * 202});
  for (size_t pos = 0; pos < content.size(); pos += 202) {
    ASSERT_EQ(content.substr(pos, 202), std::string(200, content[pos]) + "\r\n") << pos;
  }
}

// The file of the last lines may be held open between them: a line never goes to a file that has
// lost its name, and goes to the file the name names now.
TEST(Files, AnAppendedLineGoesToTheFileItsNameNamesNow) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& file)> change;
    std::string then_under_the_name;
  } cases[] = {
      {"nothing", [](const auto&) {}, "one\ntwo\n"},
      {"removed", [](const auto& file) { std::filesystem::remove(file); }, "two\n"},
      {"replaced",
       [](const auto& file) {
         WriteTextFile(file.string() + ".new", "new\n");
         std::filesystem::rename(file.string() + ".new", file);
       },
       "new\ntwo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "log.txt";
    ASSERT_TRUE(platform::AppendToFile(file, "one\n"));
    c.change(file);
    ASSERT_TRUE(platform::AppendToFile(file, "two\n"));
    EXPECT_EQ(ReadTextFile(file), c.then_under_the_name);
  }
}

// A file renamed away keeps the lines written just after (nothing is lost), and once the name is
// looked up again the lines go to a new file under it.
TEST(Files, AFileRenamedAwayLeavesTheNameForANewFile) {
  TempDir dir;
  const auto file = dir / "log.txt", kept = dir / "log.txt.kept";
  ASSERT_TRUE(platform::AppendToFile(file, "one\n"));
  std::filesystem::rename(file, kept);
  ASSERT_TRUE(platform::AppendToFile(file, "two\n"));
  std::this_thread::sleep_for(platform::kAppendNameRecheck + std::chrono::milliseconds(100));
  ASSERT_TRUE(platform::AppendToFile(file, "three\n"));
  const std::string under_the_name = ReadTextFile(file);
  EXPECT_EQ(ReadTextFile(kept) + under_the_name, "one\ntwo\nthree\n");
  EXPECT_TRUE(under_the_name.ends_with("three\n")) << under_the_name;
}

// More files than are kept open, in turns: every line arrives, in its file's order.
TEST(Files, LinesToManyFilesInTurnAllArrive) {
  TempDir dir;
  constexpr int kFiles = 9, kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    for (int file = 0; file < kFiles; ++file) {
      ASSERT_TRUE(platform::AppendToFile(dir / (std::to_string(file) + ".log"),
                                         std::to_string(round) + "\n"));
    }
  }
  for (int file = 0; file < kFiles; ++file) {
    EXPECT_EQ(ReadTextFile(dir / (std::to_string(file) + ".log")), "0\n1\n2\n") << file;
  }
}

TEST(Files, AppendToAFileThatCannotBeOpenedReportsFalse) {
  TempDir dir;
  EXPECT_FALSE(platform::AppendToFile(dir / "no" / "such" / "file.log", "x"));
}

}  // namespace
