// The one-process rule of a base folder: an exclusive lock the process holds for as long as it
// lives, on a lock file kept open, which the system drops when the process ends however it ends
// (a crash, a kill, a power cut leave no stale lock to clear by hand).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

// Another process holds the lock; `holder_pid` is its process id, 0 when the system does not
// tell.
struct FolderLocked : std::runtime_error {
  FolderLocked(const std::string& what, int holder)
      : std::runtime_error(what), holder_pid(holder) {}
  int holder_pid;
};

class FolderLock {
 public:
  // Takes the lock of `file` (created when missing; this process's id is written in it, for a
  // person). Throws FolderLocked when another process holds it, std::runtime_error when the file
  // cannot be opened.
  explicit FolderLock(const std::filesystem::path& file);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  intptr_t handle_;  // a descriptor, or a Windows HANDLE
};

// The process id of the process that holds the lock of `file` now (0 when the system does not
// tell); none when no process holds it, the file does not exist or cannot be opened. Neither
// creates nor writes the file. Windows: the lock is taken and dropped at once to learn whether it
// is free, and the id is the one its holder wrote in the file. A lock this process holds itself
// counts as free on Linux, where the system reports only other processes' locks.
std::optional<int> FolderLockHolder(const std::filesystem::path& file);

}  // namespace platform
