// Preloaded (LD_PRELOAD) into a service that a test wants to see fail to write under one folder,
// as on a read-only or a full disk, without needing either (a test running as root writes into a
// read-only folder all the same). CORVANE_FAIL_WRITES_UNDER names the folder (absolute);
// CORVANE_FAIL_WRITES_ERROR says how it fails:
// - "EROFS": a read-only file system. Opening a file there for writing, creating a folder,
//   renaming or removing an entry fail with EROFS; reading works.
// - "ENOSPC": a full disk. Files open and names change, but every write into a file there fails
//   with ENOSPC.
// CORVANE_FAIL_WRITES_NAMED, when set, narrows it to the paths that contain that text (".tef":
// the backups, not the other files of the folder).
// All are read at every call, so nothing fails while they are unset.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The error chosen for the folder, when `path` lies in it; 0 otherwise.
int FailureFor(const char* path) {
  const char* folder = std::getenv("CORVANE_FAIL_WRITES_UNDER");
  const char* error = std::getenv("CORVANE_FAIL_WRITES_ERROR");
  if (folder == nullptr || *folder == '\0' || error == nullptr || path == nullptr) return 0;
  std::string_view prefix(folder);
  while (prefix.size() > 1 && prefix.back() == '/') prefix.remove_suffix(1);
  const std::string_view name(path);
  if (!name.starts_with(prefix) || (name.size() > prefix.size() && name[prefix.size()] != '/')) {
    return 0;
  }
  const char* named = std::getenv("CORVANE_FAIL_WRITES_NAMED");
  if (named != nullptr && *named != '\0' && name.find(named) == std::string_view::npos) return 0;
  if (std::strcmp(error, "EROFS") == 0) return EROFS;
  if (std::strcmp(error, "ENOSPC") == 0) return ENOSPC;
  return 0;
}

// The descriptors of files opened for writing in a full folder.
constexpr int kTracked = 65536;
std::atomic<bool> full[kTracked];

using OpenFunction = int (*)(const char*, int, ...);

bool Writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

// Refuses the open on a read-only folder; notes the descriptor of a file in a full one.
template <typename Open>
int Opened(const char* path, int flags, Open open) {
  const int failure = Writes(flags) ? FailureFor(path) : 0;
  if (failure == EROFS) {
    errno = EROFS;
    return -1;
  }
  const int fd = open();
  if (fd >= 0 && fd < kTracked) full[fd] = failure == ENOSPC;
  return fd;
}

bool Full(int fd) { return fd >= 0 && fd < kTracked && full[fd]; }

int Refused(const char* path) {
  if (FailureFor(path) != EROFS) return 0;
  errno = EROFS;
  return -1;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, mode_t) : 0;
  va_end(arguments);
  static const auto real = Real<OpenFunction>("open");
  return Opened(path, flags, [&] { return real(path, flags, mode); });
}

// The same call as open on a 64-bit system.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int __open_2(const char* path, int flags) {
  static const auto real = Real<int (*)(const char*, int)>("__open_2");
  return Opened(path, flags, [&] { return real(path, flags); });
}

int __open64_2(const char* path, int flags) __attribute__((alias("__open_2")));

// fopen, and so std::ofstream, open through openat. Paths are compared as given: an absolute one,
// or one relative to the working folder, is what the tests' services use.
int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, mode_t) : 0;
  va_end(arguments);
  static const auto real = Real<int (*)(int, const char*, int, ...)>("openat");
  return Opened(path, flags, [&] { return real(folder, path, flags, mode); });
}

int openat64(int folder, const char* path, int flags, ...) __attribute__((alias("openat")));

int __openat_2(int folder, const char* path, int flags) {
  static const auto real = Real<int (*)(int, const char*, int)>("__openat_2");
  return Opened(path, flags, [&] { return real(folder, path, flags); });
}

int __openat64_2(int folder, const char* path, int flags) __attribute__((alias("__openat_2")));

int close(int fd) {
  static const auto real = Real<int (*)(int)>("close");
  if (fd >= 0 && fd < kTracked) full[fd] = false;
  return real(fd);
}

ssize_t write(int fd, const void* data, size_t size) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  if (Full(fd) && size > 0) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, data, size);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  static const auto real = Real<ssize_t (*)(int, const struct iovec*, int)>("writev");
  if (Full(fd)) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, parts, count);
}

int mkdir(const char* path, mode_t mode) {
  static const auto real = Real<int (*)(const char*, mode_t)>("mkdir");
  if (Refused(path) != 0) return -1;
  return real(path, mode);
}

int rename(const char* from, const char* to) {
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  if (Refused(from) != 0 || Refused(to) != 0) return -1;
  return real(from, to);
}

int unlink(const char* path) {
  static const auto real = Real<int (*)(const char*)>("unlink");
  if (Refused(path) != 0) return -1;
  return real(path);
}

}  // extern "C"
