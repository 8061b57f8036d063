// Preloaded (LD_PRELOAD) into a service that a test wants to crash at an exact point: the process
// kills itself with SIGKILL, as a power cut or an operator would, right after the first rename
// whose new name ends with CORVANE_KILL_AFTER_RENAME_TO. Whatever it had not yet done stays undone.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  const int result = real(from, to);
  const char* suffix = std::getenv("CORVANE_KILL_AFTER_RENAME_TO");
  if (result == 0 && suffix != nullptr && *suffix != '\0' && to != nullptr &&
      std::string_view(to).ends_with(suffix)) {
    ::kill(::getpid(), SIGKILL);
  }
  return result;
}
