// Stands in for SumatraPDF.exe in the tests of the silent PDF printer: writes its command line to
// "<its own path>.args", then stays until it is ended (two minutes at most).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int main() {
  wchar_t own[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH - 10);
  if (length > 0) {
    // Written under another name and renamed: the test reads the file as soon as it exists.
    wchar_t args[MAX_PATH];
    wchar_t partial[MAX_PATH];
    lstrcpyW(args, own);
    lstrcatW(args, L".args");
    lstrcpyW(partial, args);
    lstrcatW(partial, L".tmp");
    HANDLE file = CreateFileW(partial, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      const wchar_t* line = GetCommandLineW();
      DWORD written = 0;
      WriteFile(file, line, static_cast<DWORD>(lstrlenW(line) * sizeof(wchar_t)), &written,
                nullptr);
      CloseHandle(file);
      MoveFileExW(partial, args, MOVEFILE_REPLACE_EXISTING);
    }
  }
  Sleep(120000);
  return 0;
}
