#include "processes.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "wide_text.h"

namespace platform {
namespace {

// One argument as the C runtime splits a command line: quoted when it holds blanks or quotes,
// backslashes doubled where they precede a quote.
std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

}  // namespace

std::optional<std::filesystem::path> FindProgramOnPath(const std::string& name) {
  const std::wstring wide = Widen(name);
  wchar_t found[MAX_PATH];
  const DWORD length = SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  return std::filesystem::path(found);
}

bool StartDetachedProcess(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments) {
  std::wstring command_line = QuoteArgument(program.wstring());
  for (const auto& argument : arguments) command_line += L" " + QuoteArgument(Widen(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace platform
