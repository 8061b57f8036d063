/*
 * Finds the folder of the loaded library, and loads other libraries by the system's own search,
 * both through the dl interface.
 */
#include "library_folder.h"

#include <dlfcn.h>

#include <filesystem>

#include "clisitef.h"

namespace clisitef_sim {

std::string LibraryFolder() {
  Dl_info info{};
  // dladdr reports the shared object holding VerificaPresencaPinPad's address, and its folder is
  // returned.
  if (dladdr(reinterpret_cast<void*>(&VerificaPresencaPinPad), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  return std::filesystem::path(info.dli_fname).parent_path().string();
}

std::string LoadCompanionLibrary(const std::string& name) {
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return {};
  char path[4096] = {};
  // The handle is never closed. When dlinfo cannot give the folder, the bare name is returned.
  return dlinfo(handle, RTLD_DI_ORIGIN, path) == 0 ? std::string(path) + "/" + name : name;
}

}  // namespace clisitef_sim
