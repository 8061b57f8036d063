/*
 * Checks loading and unloading of a shared library through platform handles: finding symbols, the
 * reference count behind repeated loads, and the errors for files that are missing or are no
 * library. Tests that need the library the build produces skip when it is absent. Each test works
 * on its own copy in a temporary folder, so that no earlier load of the same path is seen.
 */
#include "dynamic_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace {

const std::filesystem::path kStandInLibrary =
    std::filesystem::path(CORVANE_BINARY_DIR) / "dll" / "CliSiTef32I.dll";

// A private copy of the stand-in TEF library the build produces: a library no other test loads.
std::string CopyOfStandInLibrary(const TempDir& dir) {
  const std::filesystem::path copy = dir / "copy.so";
  std::filesystem::copy_file(kStandInLibrary, copy);
  return copy.string();
}

TEST(DynamicLibrary, LoadsALibraryAndFindsItsFunctions) {
  if (!std::filesystem::exists(kStandInLibrary)) GTEST_SKIP() << "stand-in library not built";
  TempDir dir;
  const std::string path = CopyOfStandInLibrary(dir);
  std::string error;
  platform::LibraryHandle library = platform::LoadDynamicLibrary(path, &error);
  ASSERT_NE(library, nullptr) << error;
  EXPECT_NE(platform::FindLibrarySymbol(library, "VerificaPresencaPinPad"), nullptr);
  EXPECT_EQ(platform::FindLibrarySymbol(library, "NoSuchFunction"), nullptr);
  // A null name or a null handle gives null instead of a lookup.
  EXPECT_EQ(platform::FindLibrarySymbol(library, nullptr), nullptr);
  EXPECT_EQ(platform::FindLibrarySymbol(nullptr, "VerificaPresencaPinPad"), nullptr);
  platform::FreeDynamicLibrary(library);
}

TEST(DynamicLibrary, EveryLoadNeedsItsOwnRelease) {
  if (!std::filesystem::exists(kStandInLibrary)) GTEST_SKIP() << "stand-in library not built";
  TempDir dir;
  const std::string path = CopyOfStandInLibrary(dir);
  // Not loaded yet, which holds only because the copy is new to this process.
  EXPECT_EQ(platform::FindLoadedLibrary(path), nullptr);
  platform::LibraryHandle first = platform::LoadDynamicLibrary(path);
  platform::LibraryHandle second = platform::LoadDynamicLibrary(path);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first);
  EXPECT_EQ(platform::FindLoadedLibrary(path), first);

  // Freeing through the found handle drops one of the two loads. Since the library is gone after
  // one more free, finding it adds no reference of its own.
  platform::FreeDynamicLibrary(platform::FindLoadedLibrary(path));
  EXPECT_EQ(platform::FindLoadedLibrary(path), first);
  platform::FreeDynamicLibrary(first);
  EXPECT_EQ(platform::FindLoadedLibrary(path), nullptr);
  platform::FreeDynamicLibrary(nullptr);
}

TEST(DynamicLibrary, AMissingFileOrOneThatIsNoLibraryIsNotLoaded) {
  TempDir dir;
  WriteTextFile(dir / "text.so", "not a library\n");
  for (const std::filesystem::path& path : {dir / "missing.so", dir / "text.so"}) {
    std::string error;
    EXPECT_EQ(platform::LoadDynamicLibrary(path.string(), &error), nullptr) << path;
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    EXPECT_EQ(platform::LoadDynamicLibrary(path.string()), nullptr) << path;
    EXPECT_EQ(platform::FindLoadedLibrary(path.string()), nullptr) << path;
  }
}

}  // namespace
