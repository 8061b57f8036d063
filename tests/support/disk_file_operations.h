// File operations that pass every call on to the disk (platform::SystemFileOperations), for a test
// double that changes only the calls it overrides: a removal refused, a rename that fails.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "file_operations.h"

class DiskFileOperations : public platform::FileOperations {
 public:
  void Write(const std::filesystem::path& path, std::string_view bytes,
             platform::FileReaders readers = platform::FileReaders::kAnyone) override {
    disk().Write(path, bytes, readers);
  }
  void SyncFile(const std::filesystem::path& path) override { disk().SyncFile(path); }
  void Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    disk().Rename(from, to);
  }
  void SyncFolder(const std::filesystem::path& folder) override { disk().SyncFolder(folder); }
  void Remove(const std::filesystem::path& path) override { disk().Remove(path); }
  bool Exists(const std::filesystem::path& path) override { return disk().Exists(path); }
  std::string Read(const std::filesystem::path& path) override { return disk().Read(path); }
  std::vector<std::filesystem::path> Find(const std::filesystem::path& pattern) override {
    return disk().Find(pattern);
  }
  std::vector<platform::FolderEntry> List(const std::filesystem::path& folder) override {
    return disk().List(folder);
  }
  void RemoveEmptyFolder(const std::filesystem::path& folder) override {
    disk().RemoveEmptyFolder(folder);
  }

 protected:
  static platform::FileOperations& disk() { return platform::SystemFileOperations::Instance(); }
};
