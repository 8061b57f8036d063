// The file operations behind the files a crash must never leave half written (the TEF engine's
// backup files of approved payments), and behind the deletion of old logs. Each step that changes
// the disk is one call, so a test can hand in its own implementation, stop the "machine" at any
// step and look at what survived: only what a sync made durable.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"

namespace platform {

// One entry of a folder, as List finds it.
struct FolderEntry {
  std::filesystem::path path;  // the folder's path followed by the entry's name
  bool folder = false;         // a folder; a link is none, whatever it points to
  std::chrono::system_clock::time_point last_write;
};

class FileOperations {
 public:
  virtual ~FileOperations() = default;

  // Creates the file, or empties an existing one, and writes `bytes` into it. The data may stay in
  // the system's cache until SyncFile. A file for `kOwnerOnly` readers is made new, with its own
  // permissions (see WriteFileAtomically). Throws std::runtime_error (path and reason) on failure.
  virtual void Write(const std::filesystem::path& path, std::string_view bytes,
                     FileReaders readers = FileReaders::kAnyone) = 0;
  // Forces the file's data to disk. Throws std::runtime_error on failure.
  virtual void SyncFile(const std::filesystem::path& path) = 0;
  // Gives the file `from` the name `to` in one step, replacing a file of that name. The new name
  // may stay in the cache until SyncFolder. Throws std::runtime_error on failure.
  virtual void Rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Forces the folder's entries (names created, renamed or removed) to disk. Throws
  // std::runtime_error on failure.
  virtual void SyncFolder(const std::filesystem::path& folder) = 0;
  // Removes the file. A file that cannot be removed (or does not exist) is no error here: callers
  // that must know ask Exists afterwards.
  virtual void Remove(const std::filesystem::path& path) = 0;

  // True when a file (not a folder) of that name exists.
  virtual bool Exists(const std::filesystem::path& path) = 0;
  // The whole file as bytes. Throws std::runtime_error when it cannot be read.
  virtual std::string Read(const std::filesystem::path& path) = 0;
  // The files matching a wildcard pattern ("*", "?") in its last component, sorted by name; see
  // FindFiles. A missing folder yields nothing.
  virtual std::vector<std::filesystem::path> Find(const std::filesystem::path& pattern) = 0;

  // Every entry of the folder, files and folders (never "." or ".."), sorted by name. A missing
  // folder yields nothing. Throws std::runtime_error (path and reason) when it cannot be read.
  virtual std::vector<FolderEntry> List(const std::filesystem::path& folder) = 0;
  // Removes the folder, which must be empty: what it holds is never touched. A folder that does
  // not exist is no error. Throws std::runtime_error (path and reason) when it is still there
  // afterwards, e.g. because it is not empty.
  virtual void RemoveEmptyFolder(const std::filesystem::path& folder) = 0;
};

// Writes `bytes` under `path` so that, whatever instant the process or the machine stops at, the
// path afterwards holds either what it held before (or nothing) or all of `bytes`, never a part:
// the bytes go to `path` + ".tmp", which is synced, renamed over `path`, and the folder synced.
// When this returns, the new content is on disk. On failure the temporary file is removed and the
// error (std::runtime_error) passed on; `path` then still holds what it held before.
void WriteFileDurably(FileOperations& files, const std::filesystem::path& path,
                      std::string_view bytes, FileReaders readers = FileReaders::kAnyone);
// The same without the syncs: never half written under its name, but what a power cut leaves is
// the system's to say.
void WriteFileReplacing(FileOperations& files, const std::filesystem::path& path,
                        std::string_view bytes, FileReaders readers = FileReaders::kAnyone);

// Removes the file and makes the removal durable (syncs its folder) when it worked. False when the
// file still exists afterwards. Throws std::runtime_error when the folder cannot be synced.
bool RemoveFileDurably(FileOperations& files, const std::filesystem::path& path);

// The operating system's files.
class SystemFileOperations final : public FileOperations {
 public:
  void Write(const std::filesystem::path& path, std::string_view bytes,
             FileReaders readers = FileReaders::kAnyone) override;
  void SyncFile(const std::filesystem::path& path) override;
  void Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void SyncFolder(const std::filesystem::path& folder) override;
  void Remove(const std::filesystem::path& path) override;
  bool Exists(const std::filesystem::path& path) override;
  std::string Read(const std::filesystem::path& path) override;
  std::vector<std::filesystem::path> Find(const std::filesystem::path& pattern) override;
  std::vector<FolderEntry> List(const std::filesystem::path& folder) override;
  void RemoveEmptyFolder(const std::filesystem::path& folder) override;

  // One shared instance: the object holds no state.
  static SystemFileOperations& Instance();
};

}  // namespace platform
