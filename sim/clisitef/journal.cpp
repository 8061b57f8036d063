/*
 * Formats journal lines and appends them to the file named by CLISITEF_SIM_JOURNAL. A caller
 * builds a CallLine with Arg for inputs and Out for outputs, in the order they should appear, and
 * wraps texts with Quote. It then hands Finish's string to WriteJournal, while WriteNote writes a
 * line marked with '#'.
 */
#include "journal.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace clisitef_sim {

std::string Quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Any other byte below 0x20 or above 0x7E becomes two uppercase hex digits, so byte 0x07
        // is written \x07. The cast to unsigned char keeps bytes above 0x7F from giving negative
        // indexes.
        if (byte < 0x20 || byte > 0x7E) {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string Quote(const char* text) {
  // A null pointer gives the unquoted word NULL, which stays distinct from the quoted text "NULL".
  return text == nullptr ? std::string("NULL") : Quote(std::string_view(text));
}

CallLine::CallLine(std::string_view function) : name_(function) {}

CallLine& CallLine::Arg(std::string_view name, std::string_view formatted) {
  if (!args_.empty()) args_ += ", ";
  args_.append(name).append("=").append(formatted);
  return *this;
}

CallLine& CallLine::Arg(std::string_view name, long long number) {
  return Arg(name, std::to_string(number));
}

CallLine& CallLine::Out(std::string_view name, std::string_view formatted) {
  // The first output is introduced by " -> " and later ones by a space. CallLine("F").Arg("a",
  // 1).Out("b", 2).Finish(0) gives F(a=1) = 0 -> b=2.
  outs_.append(outs_.empty() ? " -> " : " ").append(name).append("=").append(formatted);
  return *this;
}

CallLine& CallLine::Out(std::string_view name, long long number) {
  return Out(name, std::to_string(number));
}

std::string CallLine::Finish(int result) const {
  return name_ + "(" + args_ + ") = " + std::to_string(result) + outs_;
}

void WriteJournal(std::string_view line) {
  // A delayed step writes its line outside the library's mutex; lines must still never mix.
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  // The variable is read on every call, and the file is opened and closed for each line, so every
  // line is out of the process's buffers before the lock is released.
  const char* path = std::getenv("CLISITEF_SIM_JOURNAL");
  if (path == nullptr || *path == '\0') return;
  std::FILE* file = std::fopen(path, "a");
  if (file == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), file);
  std::fputc('\n', file);
  std::fclose(file);
}

void WriteNote(std::string_view note) { WriteJournal("# " + std::string(note)); }

}  // namespace clisitef_sim
