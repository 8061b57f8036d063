/*
 * Checks the file operations behind durable writes and removals, all on the real disk.
 * WriteFileDurably writes to the path with .tmp appended and only then replaces the target.
 * RemoveFileDurably deletes a file and treats one that is not there as removed.
 * SystemFileOperations supplies the single steps, the listing and the folder removal. Each test
 * works in its own TempDir and expects failures as std::runtime_error with a message that names
 * the path. On Windows a last test holds a file open briefly to show that the steps wait for it.
 */
#include "file_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "files.h"
#include "temp_dir.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <thread>
#endif

namespace {

using platform::SystemFileOperations;

// The names in `folder`, sorted.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  // Sorted because a directory iterator gives no fixed order.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileDurably, WritesOrReplacesTheWholeFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  SystemFileOperations& files = SystemFileOperations::Instance();
  const auto path = dir / "a.tef";
  platform::WriteFileDurably(files, path, "first\r\n");
  EXPECT_EQ(ReadTextFile(path), "first\r\n");
  // Bytes go out untouched: the CRLF before and the embedded NUL here are both read back as
  // written.
  platform::WriteFileDurably(files, path, std::string("x\0y", 3));
  EXPECT_EQ(ReadTextFile(path), std::string("x\0y", 3));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a.tef"});
}

TEST(WriteFileDurably, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  SystemFileOperations& files = SystemFileOperations::Instance();
  const auto path = dir / "a.tef";
  WriteTextFile(path, "old");
  // The temporary name is taken by a folder, so the write fails.
  std::filesystem::create_directory(dir / "a.tef.tmp");
  EXPECT_THROW(platform::WriteFileDurably(files, path, "new"), std::runtime_error);
  EXPECT_EQ(ReadTextFile(path), "old");

  // In a folder that does not exist the first step fails, and the message names the temporary
  // file, not the target.
  const auto missing = dir / "no" / "b.tef";
  try {
    platform::WriteFileDurably(files, missing, "new");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(missing.string() + ".tmp"), std::string::npos) << e.what();
  }
}

TEST(RemoveFileDurably, RemovesAndReportsAFileThatSurvives) {
  TempDir dir;
  SystemFileOperations& files = SystemFileOperations::Instance();
  WriteTextFile(dir / "a.tef", "x");
  EXPECT_TRUE(platform::RemoveFileDurably(files, dir / "a.tef"));
  EXPECT_FALSE(std::filesystem::exists(dir / "a.tef"));
  // A missing file, even in a missing folder, counts as removed and returns true.
  EXPECT_TRUE(platform::RemoveFileDurably(files, dir / "missing.tef"));
  EXPECT_TRUE(platform::RemoveFileDurably(files, dir / "no" / "missing.tef"));
  // A folder is no file: it "does not exist" and is left alone.
  std::filesystem::create_directory(dir / "d.tef");
  EXPECT_TRUE(platform::RemoveFileDurably(files, dir / "d.tef"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "d.tef"));
}

TEST(SystemFileOperations, EachStepWorksOnTheDisk) {
  TempDir dir;
  SystemFileOperations& files = SystemFileOperations::Instance();
  // The steps run in the order a durable write takes them: write, sync the file, rename, sync the
  // folder.
  files.Write(dir / "a.tmp", "abc");
  files.SyncFile(dir / "a.tmp");
  files.Rename(dir / "a.tmp", dir / "YrCliSiTef_CliSiTef_001.tef");
  files.SyncFolder(dir.path());
  // A leftover temporary file must not match the pattern below, since the name has to end in .tef
  // right after the wildcard part.
  WriteTextFile(dir / "YrCliSiTef_CliSiTef_002.tef.tmp", "partial");
  EXPECT_TRUE(files.Exists(dir / "YrCliSiTef_CliSiTef_001.tef"));
  EXPECT_FALSE(files.Exists(dir / "a.tmp"));
  // Exists is true only for files, so a folder reads as absent.
  EXPECT_FALSE(files.Exists(dir.path()));
  EXPECT_EQ(files.Read(dir / "YrCliSiTef_CliSiTef_001.tef"), "abc");
  EXPECT_EQ(files.Find(dir / "YrCliSiTef_CliSiTef_*.tef"),
            std::vector<std::filesystem::path>{dir / "YrCliSiTef_CliSiTef_001.tef"});
  files.Remove(dir / "YrCliSiTef_CliSiTef_001.tef");
  // Removing a missing file throws nothing.
  files.Remove(dir / "missing");
  EXPECT_FALSE(files.Exists(dir / "YrCliSiTef_CliSiTef_001.tef"));
}

TEST(SystemFileOperations, ListsFilesAndFoldersInNameOrderWithTheirLastWrite) {
  TempDir dir;
  SystemFileOperations& files = SystemFileOperations::Instance();
  const auto accented = dir.path() / platform::Utf8Path("Março-2026");
  std::filesystem::create_directories(accented / "inner");
  WriteTextFile(dir / "b.log", "b");
  WriteTextFile(dir / "a.txt", "a");
  // A fixed time is set through file_clock, so that List's last_write can be compared exactly as a
  // system_clock time.
  const auto written = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  std::filesystem::last_write_time(dir / "b.log", std::chrono::file_clock::from_sys(written));
  const auto listed = files.List(dir.path());
  ASSERT_EQ(listed.size(), 3u);
  // Upper case sorts before lower case here, so the accented folder comes first.
  EXPECT_EQ(listed[0].path, accented);
  EXPECT_TRUE(listed[0].folder);
  EXPECT_EQ(listed[1].path, dir / "a.txt");
  EXPECT_FALSE(listed[1].folder);
  EXPECT_EQ(listed[2].path, dir / "b.log");
  EXPECT_FALSE(listed[2].folder);
  EXPECT_EQ(listed[2].last_write, written);
  const auto inner = files.List(accented);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].path, accented / "inner");
  EXPECT_TRUE(inner[0].folder);

  // A missing folder lists as empty, while a file given as a folder throws.
  EXPECT_TRUE(files.List(dir / "missing").empty());
  try {
    files.List(dir / "b.log");
    ADD_FAILURE() << "a file listed as a folder";
  } catch (const std::runtime_error& error) {
    // rfind from position 0 returning 0 is a starts-with check on the message.
    EXPECT_EQ(std::string(error.what()).rfind("Cannot list " + (dir / "b.log").string() + ": ", 0),
              0u)
        << error.what();
  }
}

TEST(SystemFileOperations, RemovesAFolderOnlyWhenEmpty) {
  TempDir dir;
  SystemFileOperations& files = SystemFileOperations::Instance();
  std::filesystem::create_directories(dir / "empty");
  WriteTextFile(dir / "full" / "kept.log", "kept");
  WriteTextFile(dir / "file.log", "kept");
  files.RemoveEmptyFolder(dir / "empty");
  // A missing folder is taken as already removed.
  files.RemoveEmptyFolder(dir / "missing");
  for (const char* kept : {"full", "file.log"}) {
    try {
      files.RemoveEmptyFolder(dir / kept);
      ADD_FAILURE() << kept << " removed";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).rfind("Cannot remove " + (dir / kept).string() + ": ", 0),
                0u)
          << error.what();
    }
  }
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"file.log", "full"}));
  EXPECT_EQ(ReadTextFile(dir / "full" / "kept.log"), "kept");
  EXPECT_EQ(ReadTextFile(dir / "file.log"), "kept");
}

TEST(SystemFileOperations, FailuresNameTheFile) {
  TempDir dir;
  SystemFileOperations& files = SystemFileOperations::Instance();
  const auto missing = dir / "missing";
  // The write goes into a missing folder, and every other step names a missing file.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"write", [&] { files.Write(dir / "no" / "missing", "x"); }},
      {"sync", [&] { files.SyncFile(missing); }},
      {"rename", [&] { files.Rename(missing, dir / "b"); }},
      {"sync folder", [&] { files.SyncFolder(missing); }},
      {"read", [&] { files.Read(missing); }},
  };
  for (const auto& [name, step] : steps) {
    try {
      step();
      ADD_FAILURE() << name << ": no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << name << e.what();
    }
  }
}

#if defined(_WIN32)
// An antivirus or an indexer holds a backup file for a moment, as they do with every new file: the
// write over it and its removal wait for it rather than fail, and with them the sale.
TEST(SystemFileOperations, AFileHeldForAMomentByAnotherIsReplacedAndRemovedAfterIt) {
  TempDir dir;
  const std::filesystem::path backup = dir / "YrCliSiTef_CliSiTef_001.tef";
  WriteTextFile(backup, "old");
  auto& files = platform::SystemFileOperations::Instance();
  for (const bool removing : {false, true}) {
    SCOPED_TRACE(removing ? "removal" : "replacement");
    // Share mode 0 opens the file exclusively, so no other open succeeds until the thread closes
    // it 300 ms later.
    HANDLE held = CreateFileW(backup.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([held] {
      Sleep(300);
      CloseHandle(held);
    });
    if (removing) {
      EXPECT_TRUE(platform::RemoveFileDurably(files, backup));
      EXPECT_FALSE(std::filesystem::exists(backup));
    } else {
      EXPECT_NO_THROW(platform::WriteFileDurably(files, backup, "new"));
      EXPECT_EQ(ReadTextFile(backup), "new");
    }
    // Joined before the next pass so that the handle is closed and the file can be held again.
    release.join();
  }
}
#endif

}  // namespace
