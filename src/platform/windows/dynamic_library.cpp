#include "dynamic_library.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>

#include "wide_text.h"

namespace platform {
namespace {

// The loader takes only backslashes as folder separators.
std::wstring LoaderPath(const std::string& path) {
  std::wstring wide = Widen(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return wide;
}

}  // namespace

LibraryHandle LoadDynamicLibrary(const std::string& path, std::string* error) {
  // No "cannot find the DLL" box from the system: the caller reports the failure itself.
  const UINT previous_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryW(LoaderPath(path).c_str());
  const DWORD code = GetLastError();
  SetErrorMode(previous_mode);
  // Named like the system's loader on Linux names it: the file, then the reason.
  if (module == nullptr && error != nullptr) *error = path + ": " + SystemErrorText(code);
  return reinterpret_cast<LibraryHandle>(module);
}

LibraryHandle FindLoadedLibrary(const std::string& path) {
  return reinterpret_cast<LibraryHandle>(GetModuleHandleW(LoaderPath(path).c_str()));
}

void FreeDynamicLibrary(LibraryHandle handle) {
  if (handle != nullptr) FreeLibrary(static_cast<HMODULE>(handle));
}

void* FindLibrarySymbol(LibraryHandle handle, const char* name) {
  if (handle == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

}  // namespace platform
