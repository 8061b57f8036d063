#include "files.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "temp_dir.h"

namespace {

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

TEST(Files, AppendToAFileThatCannotBeOpenedReportsFalse) {
  TempDir dir;
  EXPECT_FALSE(platform::AppendToFile(dir / "no" / "such" / "file.log", "x"));
}

}  // namespace
