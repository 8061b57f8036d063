#include "dynamic_library.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>

#include "wide_text.h"

namespace platform {
namespace {

// The loader takes only backslashes as folder separators.
std::wstring LoaderPath(const std::string& path) {
  std::wstring wide = Widen(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return wide;
}

// The search-policy functions of Windows 8, also on Windows 7 with its loader update: looked up,
// not linked, so that a Windows 7 without the update still starts (with the older policy).
using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
using AddDllDirectoryFunction = void*(WINAPI*)(PCWSTR);

template <typename Function>
Function Kernel32Function(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

bool SearchPolicySet() {
  static const bool set = [] {
    const auto set_default =
        Kernel32Function<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories");
    return set_default != nullptr && set_default(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) != 0;
  }();
  return set;
}

// Adds `folder` to the folders every later load searches, once.
void AddLibraryFolder(const std::wstring& folder) {
  static std::mutex mutex;
  static std::set<std::wstring> added;
  std::lock_guard lock(mutex);
  if (added.contains(folder)) return;
  const auto add = Kernel32Function<AddDllDirectoryFunction>("AddDllDirectory");
  if (add != nullptr && add(folder.c_str()) != nullptr) added.insert(folder);
}

}  // namespace

void RestrictLibrarySearch() {
  SearchPolicySet();
  SetDllDirectoryW(L"");  // not the current folder, on every version
}

LibraryHandle LoadDynamicLibrary(const std::string& path, std::string* error) {
  // No "cannot find the DLL" box from the system: the caller reports the failure itself.
  const UINT previous_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const std::filesystem::path file(LoaderPath(path));
  HMODULE module = nullptr;
  if (!file.has_parent_path()) {
    module = LoadLibraryW(file.c_str());
  } else if (SearchPolicySet()) {
    // Its companions, loaded with it or later, are found beside it, and never on PATH.
    const std::filesystem::path full = std::filesystem::absolute(file);
    AddLibraryFolder(full.parent_path().wstring());
    module = LoadLibraryExW(full.c_str(), nullptr,
                            LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  } else {
    module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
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
