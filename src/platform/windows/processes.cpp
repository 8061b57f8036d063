/*
 * Finds executables through the system search path, starts programs without waiting for them, and
 * turns the process's wide command line into UTF-8 arguments.
 */
#include "processes.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first: the shell header needs its types.
#include <malloc.h>
#include <shellapi.h>

#include "command_line.h"
#include "wide_text.h"

namespace platform {

std::optional<std::filesystem::path> FindProgramOnPath(const std::string& name) {
  const std::wstring wide = Widen(name);
  wchar_t found[MAX_PATH];
  // ".exe" is added only when the name has no extension. A length of MAX_PATH or more means the
  // buffer was too small, and this counts as not found.
  const DWORD length = SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  return std::filesystem::path(found);
}

bool StartDetachedProcess(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments) {
  std::wstring command_line = CommandLine(program, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  // Both handles are closed at once, so the started process runs on unwatched and no handle is
  // left open.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  int count = 0;
  // The arguments are read from the wide command line, so text outside the ANSI code page
  // survives. argv is used only if parsing fails. Both ways drop entry 0, the program itself.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  for (int i = 1; i < count; ++i) arguments.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

// The Windows heap is one per process already.
void ShareAllocatorHeaps() {}

void ReturnFreedMemoryToTheSystem() { _heapmin(); }

}  // namespace platform
