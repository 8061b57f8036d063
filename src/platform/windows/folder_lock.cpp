/*
 * Lets one process at a time work in a folder by taking an exclusive lock on a single byte of a
 * lock file. The lock is held as long as the FolderLock keeps its handle open. The holder writes
 * its process id at the start of the file, so a refused constructor or FolderLockHolder can read
 * it back and name that process.
 */
#include "folder_lock.h"

#include <cstdlib>
#include <string>

#include "win_file.h"

namespace platform {

namespace {

// The locked byte lies far past the process id written at the start, which stays readable to
// the next process that finds the lock taken.
constexpr DWORD kLockedOffsetHigh = 1;

// The byte sits at offset 4 GiB (OffsetHigh 1, Offset 0). It does not need to exist in the file to
// be locked.
OVERLAPPED LockedByte() {
  OVERLAPPED place{};
  place.OffsetHigh = kLockedOffsetHigh;
  return place;
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& file) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowLastError("Cannot open", file);
  OVERLAPPED place = LockedByte();
  // Fails at once instead of waiting, so a second process learns right away that the folder is
  // taken.
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) {
    const DWORD error = GetLastError();
    char text[32] = {};
    DWORD read = 0;
    // The handle was just opened, so reading starts at byte 0, where the holder's id is. One byte
    // is kept free so the text stays terminated. atoi gives 0 if the file holds no number.
    ReadFile(handle, text, sizeof text - 1, &read, nullptr);
    CloseHandle(handle);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
      const int pid = std::atoi(text);
      throw FolderLocked(file.string() + " is locked by process " + std::to_string(pid), pid);
    }
    ThrowSystemError("Cannot lock", file, error);
  }
  const std::string pid = std::to_string(GetCurrentProcessId()) + "\r\n";
  DWORD written = 0;
  // The file is cut to nothing before writing, so a longer id from an earlier holder leaves no
  // trailing digits.
  SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
  SetEndOfFile(handle);
  WriteFile(handle, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
  handle_ = reinterpret_cast<intptr_t>(handle);
}

// Closing the handle also gives up the byte lock.
FolderLock::~FolderLock() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

std::optional<int> FolderLockHolder(const std::filesystem::path& file) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  OVERLAPPED place = LockedByte();
  std::optional<int> holder;
  // Getting the lock proves nobody holds it, so it is given back at once and the result stays
  // empty. Any other error leaves it empty too.
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) {
    place = LockedByte();
    UnlockFileEx(handle, 0, 1, 0, &place);
  } else if (const DWORD error = GetLastError();
             error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
    char text[32] = {};
    DWORD read = 0;
    ReadFile(handle, text, sizeof text - 1, &read, nullptr);
    holder = std::atoi(text);
  }
  CloseHandle(handle);
  return holder;
}

}  // namespace platform
