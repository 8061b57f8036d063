// The journal: one line per call, appended to the file named by CLISITEF_SIM_JOURNAL, so a test
// can read back exactly what the engine sent. Without the variable nothing is written.
//
// Call lines:  Name(Arg=value, ...) = result[ -> Out=value ...]
// Note lines:  # text
// Texts are quoted; '"', '\' and bytes outside 0x20-0x7E are escaped (\" \\ \n \r \t \xNN), so
// a receipt with line breaks stays on one line. A null pointer is written NULL.
#pragma once

#include <string>
#include <string_view>

namespace clisitef_sim {

// A text argument: quoted and escaped, or NULL.
std::string Quote(const char* text);
std::string Quote(std::string_view text);

// Builds one call line argument by argument.
class CallLine {
 public:
  explicit CallLine(std::string_view function);
  CallLine& Arg(std::string_view name, std::string_view formatted);
  CallLine& Arg(std::string_view name, long long number);
  CallLine& Out(std::string_view name, std::string_view formatted);
  CallLine& Out(std::string_view name, long long number);
  // The finished line for `result`.
  std::string Finish(int result) const;

 private:
  std::string name_;
  std::string args_;
  std::string outs_;
};

// Appends one line (a newline is added), whole even when threads write at once. Failures to
// write are ignored: the journal must never change what the library answers.
void WriteJournal(std::string_view line);
void WriteNote(std::string_view note);

}  // namespace clisitef_sim
