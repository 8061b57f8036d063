// Preloaded (LD_PRELOAD) into a service that a test wants to crash at an exact point: the process
// kills itself with SIGKILL, as a power cut or an operator would. Whatever it had not yet done
// stays undone. The point is one of:
// - right after a rename whose new name ends with CORVANE_KILL_AFTER_RENAME_TO: the first such
//   rename, or the n-th when CORVANE_KILL_AFTER_RENAME_COUNT is n;
// - right before the removal (unlink) of a file whose name ends with CORVANE_KILL_BEFORE_UNLINK_OF.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace {

bool EndsWithSetting(const char* path, const char* setting) {
  const char* suffix = std::getenv(setting);
  return suffix != nullptr && *suffix != '\0' && path != nullptr &&
         std::string_view(path).ends_with(suffix);
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  static std::atomic<int> renamed{0};
  const int result = real(from, to);
  if (result == 0 && EndsWithSetting(to, "CORVANE_KILL_AFTER_RENAME_TO")) {
    const char* count = std::getenv("CORVANE_KILL_AFTER_RENAME_COUNT");
    const int wanted = count != nullptr && *count != '\0' ? std::atoi(count) : 1;
    if (++renamed >= wanted) ::kill(::getpid(), SIGKILL);
  }
  return result;
}

extern "C" int unlink(const char* path) {
  using Unlink = int (*)(const char*);
  static const auto real = reinterpret_cast<Unlink>(dlsym(RTLD_NEXT, "unlink"));
  if (EndsWithSetting(path, "CORVANE_KILL_BEFORE_UNLINK_OF")) ::kill(::getpid(), SIGKILL);
  return real(path);
}
