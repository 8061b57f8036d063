#include "folder_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end of the file, however long
  return lock;
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw std::runtime_error("Cannot open " + file.string() + ": " + std::strerror(errno));
  }
  // A lock of the process (fcntl), whose holder the system names; this process opens the file
  // nowhere else, so no other descriptor's close can drop it.
  struct flock lock = WholeFile(F_WRLCK);
  if (::fcntl(fd, F_SETLK, &lock) != 0) {
    const int error = errno;
    struct flock holder = WholeFile(F_WRLCK);
    const int pid =
        ::fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK ? holder.l_pid : 0;
    ::close(fd);
    if (error == EACCES || error == EAGAIN) {
      throw FolderLocked(file.string() + " is locked by process " + std::to_string(pid), pid);
    }
    throw std::runtime_error("Cannot lock " + file.string() + ": " + std::strerror(error));
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    // The lock holds without the note of who holds it.
  }
  handle_ = fd;
}

FolderLock::~FolderLock() { ::close(static_cast<int>(handle_)); }

std::optional<int> FolderLockHolder(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct flock holder = WholeFile(F_WRLCK);
  const bool asked = ::fcntl(fd, F_GETLK, &holder) == 0;
  ::close(fd);
  if (!asked || holder.l_type == F_UNLCK) return std::nullopt;
  return static_cast<int>(holder.l_pid);
}

}  // namespace platform
