/*
 * Joins a program and its arguments into one command line, quoting each one so that the started
 * program's C runtime splits the line back into the same strings.
 */
#include "command_line.h"

#include "wide_text.h"

namespace platform {
namespace {

// Quoted when it holds blanks or quotes, backslashes doubled where they precede a quote.
std::wstring QuoteArgument(const std::wstring& argument) {
  // An empty argument is quoted as "", so it is still passed as an argument.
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
    // Backslashes count only before a quote: a\"b becomes a\\\"b, which is two escaped backslashes
    // and then an escaped quote.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

}  // namespace

std::wstring CommandLine(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments) {
  std::wstring command_line = QuoteArgument(program.wstring());
  for (const auto& argument : arguments) command_line += L" " + QuoteArgument(Widen(argument));
  return command_line;
}

}  // namespace platform
