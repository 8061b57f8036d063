#include "dynamic_library.h"

#include <dlfcn.h>

namespace platform {

void RestrictLibrarySearch() {}

LibraryHandle LoadDynamicLibrary(const std::string& path, std::string* error) {
  LibraryHandle handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr && error != nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : "unknown error";
  }
  return handle;
}

LibraryHandle FindLoadedLibrary(const std::string& path) {
  // RTLD_NOLOAD hands out the handle of a loaded library but counts one more reference, which is
  // given back at once: the library stays loaded by the references it had.
  LibraryHandle handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle;
}

void FreeDynamicLibrary(LibraryHandle handle) {
  if (handle != nullptr) dlclose(handle);
}

void* FindLibrarySymbol(LibraryHandle handle, const char* name) {
  if (handle == nullptr || name == nullptr) return nullptr;
  return dlsym(handle, name);
}

}  // namespace platform
