// The few POSIX calls the shared test sources make that the Windows C runtime names differently.
// Included ahead of every test source of the Windows build (tests/windows/CMakeLists.txt).
#pragma once

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name) != nullptr) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

// Paths are wide on Windows: std::filesystem::path::c_str() passed as the value.
inline int setenv(const char* name, const wchar_t* value, int overwrite) {
  if (!overwrite && getenv(name) != nullptr) return 0;
  wchar_t wide_name[256];
  size_t converted = 0;
  if (mbstowcs_s(&converted, wide_name, name, _TRUNCATE) != 0) return -1;
  return _wputenv_s(wide_name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

// Replaces the trailing "XXXXXX" with a name no file has yet and creates that folder.
inline char* mkdtemp(char* pattern) {
  const size_t length = strlen(pattern);
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (length < 6) return nullptr;
    for (size_t i = length - 6; i < length; ++i) pattern[i] = 'X';
    if (_mktemp_s(pattern, length + 1) != 0) return nullptr;
    if (_mkdir(pattern) == 0) return pattern;
  }
  return nullptr;
}
#endif
