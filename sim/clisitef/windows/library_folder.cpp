/*
 * Finds this library's own folder on disk, and the full path of a companion library once it is
 * loaded. Each function returns an empty string when Windows cannot answer.
 */
#include "library_folder.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>

#include "clisitef.h"

namespace clisitef_sim {

std::string LibraryFolder() {
  HMODULE module = nullptr;
  // Finds the module by an address inside it, here VerificaPresencaPinPad, without adding a
  // reference, so nothing has to be freed afterwards.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&VerificaPresencaPinPad), &module)) {
    return {};
  }
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut short, so it is treated as a failure.
  if (length == 0 || length >= MAX_PATH) return {};
  return std::filesystem::path(path).parent_path().string();
}

std::string LoadCompanionLibrary(const std::string& name) {
  HMODULE module = LoadLibraryW(std::filesystem::path(name).wstring().c_str());
  if (module == nullptr) return {};
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? name : std::filesystem::path(path).string();
}

}  // namespace clisitef_sim
