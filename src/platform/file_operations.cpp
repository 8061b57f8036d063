#include "file_operations.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "file_search.h"
#include "files.h"

namespace platform {
namespace {

[[noreturn]] void ThrowErrno(const std::string& what, const std::filesystem::path& path) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// fsync of whatever `path` names, opened with `flags`.
void Sync(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) ThrowErrno("Cannot open", path);
  if (::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    ThrowErrno("Cannot sync", path);
  }
  ::close(fd);
}

}  // namespace

void WriteFileDurably(FileOperations& files, const std::filesystem::path& path,
                      std::string_view bytes) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  try {
    files.Write(temporary, bytes);
    files.SyncFile(temporary);
    files.Rename(temporary, path);
  } catch (const std::exception&) {
    files.Remove(temporary);
    throw;
  }
  files.SyncFolder(FolderOf(path));
}

bool RemoveFileDurably(FileOperations& files, const std::filesystem::path& path) {
  if (!files.Exists(path)) return true;
  files.Remove(path);
  if (files.Exists(path)) return false;
  files.SyncFolder(FolderOf(path));
  return true;
}

void SystemFileOperations::Write(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) ThrowErrno("Cannot create", path);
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

bool SystemFileOperations::Exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

std::string SystemFileOperations::Read(const std::filesystem::path& path) {
  return ReadWholeFile(path);
}

std::vector<std::filesystem::path> SystemFileOperations::Find(
    const std::filesystem::path& pattern) {
  return FindFiles(pattern);
}

SystemFileOperations& SystemFileOperations::Instance() {
  static SystemFileOperations instance;
  return instance;
}

}  // namespace platform
