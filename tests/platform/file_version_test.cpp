#include "file_version.h"

#include <gtest/gtest.h>

#include <regex>

#include "file_version_cache.h"
#include "guid.h"
#include "temp_dir.h"

namespace {

using platform::FileVersion;
using platform::ParseFileVersion;

void Put(std::string& bytes, size_t offset, uint64_t value, int size) {
  if (bytes.size() < offset + size) bytes.resize(offset + size, '\0');
  for (int i = 0; i < size; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// A minimal 32-bit PE file with one ".rsrc" section holding a version resource whose fixed file
// information gives `file` as the file version and `product` as the product version.
std::string MakePe(FileVersion file, FileVersion product, bool with_fixed_info = true) {
  std::string pe(0x200, '\0');
  pe[0] = 'M', pe[1] = 'Z';
  Put(pe, 0x3C, 0x40, 4);
  Put(pe, 0x40, 0x00004550, 4);  // "PE\0\0"
  Put(pe, 0x44, 0x14C, 2);       // machine
  Put(pe, 0x46, 1, 2);           // one section
  Put(pe, 0x54, 224, 2);         // optional header size
  const size_t optional = 0x58;
  Put(pe, optional, 0x10B, 2);             // PE32
  Put(pe, optional + 92, 16, 4);           // data directories
  Put(pe, optional + 96 + 16, 0x1000, 4);  // resource directory RVA
  Put(pe, optional + 96 + 20, 0x100, 4);
  const size_t section = optional + 224;
  pe.replace(section, 5, ".rsrc");
  Put(pe, section + 8, 0x100, 4);    // virtual size
  Put(pe, section + 12, 0x1000, 4);  // virtual address
  Put(pe, section + 16, 0x100, 4);   // raw size
  Put(pe, section + 20, 0x200, 4);   // raw offset

  const size_t r = 0x200;
  auto directory = [&](size_t at, uint32_t id, uint32_t target) {
    Put(pe, at + 14, 1, 2);
    Put(pe, at + 16, id, 4);
    Put(pe, at + 20, target, 4);
  };
  directory(r + 0x00, 16, 0x80000000u | 0x18);  // RT_VERSION
  directory(r + 0x18, 1, 0x80000000u | 0x30);   // name 1
  directory(r + 0x30, 0x0416, 0x48);            // language pt-BR -> data entry
  Put(pe, r + 0x48, 0x1000 + 0x58, 4);          // data RVA
  Put(pe, r + 0x4C, 92, 4);
  const size_t info = r + 0x58;
  Put(pe, info, 92, 2);
  Put(pe, info + 2, with_fixed_info ? 52 : 0, 2);
  const char16_t key[] = u"VS_VERSION_INFO";
  for (size_t i = 0; i < std::size(key); ++i) Put(pe, info + 6 + 2 * i, key[i], 2);
  const size_t fixed = info + 40;
  Put(pe, fixed, 0xFEEF04BD, 4);
  Put(pe, fixed + 8, uint32_t{file[0]} << 16 | file[1], 4);
  Put(pe, fixed + 12, uint32_t{file[2]} << 16 | file[3], 4);
  Put(pe, fixed + 16, uint32_t{product[0]} << 16 | product[1], 4);
  Put(pe, fixed + 20, uint32_t{product[2]} << 16 | product[3], 4);
  Put(pe, 0x300, 0, 1);
  return pe;
}

TEST(FileVersion, ReadsTheFileVersionOfAPeVersionResource) {
  EXPECT_EQ(ParseFileVersion(MakePe({1, 0, 12, 345}, {9, 9, 9, 9})), (FileVersion{1, 0, 12, 345}));
  EXPECT_EQ(ParseFileVersion(MakePe({65535, 10000, 0, 65535}, {1, 1, 1, 1})),
            (FileVersion{65535, 10000, 0, 65535}));
  EXPECT_EQ(ParseFileVersion(MakePe({1, 2, 3, 4}, {1, 2, 3, 4}, false)), std::nullopt);
}

TEST(FileVersion, TruncatedOrCorruptFilesCarryNoVersion) {
  const std::string pe = MakePe({1, 2, 3, 4}, {5, 6, 7, 8});
  const size_t end_of_file_version = 0x200 + 0x58 + 40 + 16;
  for (size_t size = 0; size < end_of_file_version; size += 3) {
    EXPECT_EQ(ParseFileVersion(std::string_view(pe).substr(0, size)), std::nullopt) << size;
  }
  std::string corrupt = pe;
  Put(corrupt, 0x3C, 0xFFFFFFF0, 4);
  EXPECT_EQ(ParseFileVersion(corrupt), std::nullopt);
  EXPECT_EQ(ParseFileVersion("plain text, not a binary"), std::nullopt);
}

TEST(FileVersion, ReadsTheVersionNoteOfOurOwnExecutable) {
  EXPECT_EQ(platform::ReadFileVersion(CORVANE_SERVICE_EXE),
            (FileVersion{CORVANE_VERSION_MAJOR, CORVANE_VERSION_MINOR, CORVANE_VERSION_RELEASE,
                         CORVANE_VERSION_BUILD}));
}

TEST(FileVersion, MissingFilesAndFilesWithoutAVersionCarryNone) {
  TempDir dir;
  EXPECT_EQ(platform::ReadFileVersion(dir / "absent.dll"), std::nullopt);
  EXPECT_EQ(platform::ReadFileVersion(dir.path()), std::nullopt);
  EXPECT_EQ(platform::ReadFileVersion("/bin/sh"), std::nullopt);  // an ELF file without our note
  WriteTextFile(dir / "lib.dll", MakePe({3, 1, 4, 1}, {0, 0, 0, 0}));
  EXPECT_EQ(platform::ReadFileVersion(dir / "lib.dll"), (FileVersion{3, 1, 4, 1}));
}

TEST(Guid, IsUpperCaseVersion4InTheUsualGrouping) {
  const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  const std::string first = platform::NewGuidText();
  EXPECT_TRUE(std::regex_match(first, shape)) << first;
  EXPECT_NE(platform::NewGuidText(), first);
}

TEST(FileVersion, DottedReadsMajorToBuild) {
  EXPECT_EQ(platform::DottedVersion({7, 0, 117, 65535}), "7.0.117.65535");
  EXPECT_EQ(platform::DottedVersion({1, 0, 0, 0}), "1.0.0.0");
}

}  // namespace

// A version is read again whenever any part of the file's identity changes, and never taken from
// memory for a file that changed too recently to trust its identity.
TEST(FileVersion, IsRememberedOnlyWhileTheFileKeepsItsIdentity) {
  using platform::FileIdentity;
  using platform::RememberedFileVersion;
  int reads = 0;
  FileVersion on_disk{1, 0, 0, 0};
  const auto read = [&]() -> std::optional<FileVersion> {
    ++reads;
    return on_disk;
  };
  const std::filesystem::path path = "/remembered/lib.so";
  const FileIdentity identity{1, 2, 3, 4, 5};
  EXPECT_EQ(RememberedFileVersion(path, identity, true, read), on_disk);
  EXPECT_EQ(RememberedFileVersion(path, identity, true, read), on_disk);
  EXPECT_EQ(reads, 1);

  const FileIdentity changes[] = {
      {9, 2, 3, 4, 5}, {1, 9, 3, 4, 5}, {1, 2, 9, 4, 5}, {1, 2, 3, 9, 5}, {1, 2, 3, 4, 9}};
  for (const auto& changed : changes) {
    on_disk[1] = static_cast<uint16_t>(on_disk[1] + 1);
    const int before = reads;
    EXPECT_EQ(RememberedFileVersion(path, changed, true, read), on_disk);
    EXPECT_EQ(reads, before + 1);
  }

  const FileIdentity fresh{7, 7, 7, 7, 7};
  for (int i = 0; i < 3; ++i) {
    on_disk[2] = static_cast<uint16_t>(i);
    EXPECT_EQ(RememberedFileVersion(path, fresh, false, read), on_disk) << i;
  }
  EXPECT_EQ(reads, 1 + 5 + 3);
}

// A library replaced while the service runs: every way of changing the file is seen at the next
// read, however soon it comes.
TEST(FileVersion, AFileChangedUnderTheSameNameGivesItsNewVersion) {
  TempDir dir;
  const auto library = dir / "lib.dll";
  WriteTextFile(library, MakePe({1, 0, 0, 1}, {0, 0, 0, 0}));
  EXPECT_EQ(platform::ReadFileVersion(library), (FileVersion{1, 0, 0, 1}));
  WriteTextFile(library, MakePe({1, 0, 0, 2}, {0, 0, 0, 0}));  // in place, the same size
  EXPECT_EQ(platform::ReadFileVersion(library), (FileVersion{1, 0, 0, 2}));
  WriteTextFile(dir / "new.dll", MakePe({2, 0, 0, 0}, {0, 0, 0, 0}));
  std::filesystem::rename(dir / "new.dll", library);
  EXPECT_EQ(platform::ReadFileVersion(library), (FileVersion{2, 0, 0, 0}));
  // Settled long ago, then rewritten: its times move, so does its identity.
  const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(library, long_ago);
  EXPECT_EQ(platform::ReadFileVersion(library), (FileVersion{2, 0, 0, 0}));
  WriteTextFile(library, MakePe({2, 0, 0, 1}, {0, 0, 0, 0}));
  EXPECT_EQ(platform::ReadFileVersion(library), (FileVersion{2, 0, 0, 1}));
  std::filesystem::remove(library);
  EXPECT_EQ(platform::ReadFileVersion(library), std::nullopt);
}
