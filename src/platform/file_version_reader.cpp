#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "file_version.h"
#include "file_version_cache.h"

namespace platform {
namespace {

int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

std::optional<FileVersion> MapAndParse(const std::filesystem::path& path) {
  // Mapped, not read: only the pages of the headers and of the version are touched, so reading
  // the version of a large executable stays cheap.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) {
    ::close(fd);
    return std::nullopt;
  }
  const size_t size = static_cast<size_t>(status.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return std::nullopt;
  const auto version = ParseFileVersion(std::string_view(static_cast<const char*>(mapped), size));
  ::munmap(mapped, size);
  return version;
}

}  // namespace

std::optional<FileVersion> ReadFileVersion(const std::filesystem::path& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) {
    return std::nullopt;
  }
  const FileIdentity identity{static_cast<uint64_t>(status.st_dev),
                              static_cast<uint64_t>(status.st_ino),
                              static_cast<uint64_t>(status.st_size), Nanoseconds(status.st_mtim),
                              Nanoseconds(status.st_ctim)};
  // Every change to the file (its contents, its times, a rename over it) moves its change time.
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  const bool settled = Nanoseconds(now) - identity.changed >= kSettledAfterSeconds * 1000000000;
  return RememberedFileVersion(path, identity, settled, [&] { return MapAndParse(path); });
}

}  // namespace platform
