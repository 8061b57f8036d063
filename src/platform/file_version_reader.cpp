#include "file_version.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::optional<FileVersion> ReadFileVersion(const std::filesystem::path& path) {
  // Mapped, not read: only the pages of the headers and of the version are touched, so asking for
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

}  // namespace platform
