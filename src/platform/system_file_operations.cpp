/*
 * Each operation wraps one system call and turns its failure into std::runtime_error carrying the
 * path and the strerror text. Remove ignores every failure, and RemoveEmptyFolder ignores a folder
 * that is already gone.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "file_operations.h"

namespace platform {
namespace {

[[noreturn]] void ThrowErrno(const std::string& what, const std::filesystem::path& path) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// fsync of whatever `path` names, opened with `flags`.
void Sync(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) ThrowErrno("Cannot open", path);
  if (::fsync(fd) != 0) {
    // errno is saved across close, which may overwrite it, so the message reports the fsync
    // failure.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    ThrowErrno("Cannot sync", path);
  }
  ::close(fd);
}

}  // namespace

void SystemFileOperations::Write(const std::filesystem::path& path, std::string_view bytes,
                                 FileReaders readers) {
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  if (readers == FileReaders::kOwnerOnly) {
    // A file already there keeps its own mode: start from a new one.
    ::unlink(path.c_str());
    // With O_EXCL after the unlink, open fails rather than reusing a file that reappeared in
    // between. The new file therefore gets 0600, less the umask, instead of an older file's mode.
    flags |= O_EXCL;
  }
  const int fd = ::open(path.c_str(), flags, readers == FileReaders::kOwnerOnly ? 0600 : 0644);
  if (fd < 0) ThrowErrno("Cannot create", path);
  // write may take fewer bytes than asked. The loop moves past what was written and retries after
  // EINTR until every byte is out.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      errno = saved;
      ThrowErrno("Cannot write", path);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  // close can report a delayed write error, so its failure counts as a failed write.
  if (::close(fd) != 0) ThrowErrno("Cannot write", path);
}

void SystemFileOperations::SyncFile(const std::filesystem::path& path) { Sync(path, O_RDONLY); }

void SystemFileOperations::Rename(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    ThrowErrno("Cannot rename " + from.string() + " to", to);
}

void SystemFileOperations::SyncFolder(const std::filesystem::path& folder) {
  Sync(folder, O_RDONLY | O_DIRECTORY);
}

void SystemFileOperations::Remove(const std::filesystem::path& path) { ::unlink(path.c_str()); }

void SystemFileOperations::RemoveEmptyFolder(const std::filesystem::path& folder) {
  if (::rmdir(folder.c_str()) != 0 && errno != ENOENT) ThrowErrno("Cannot remove", folder);
}

}  // namespace platform
