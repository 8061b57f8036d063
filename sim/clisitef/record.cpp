/*
 * Reads and writes the record of transactions as one line per transaction of space-separated
 * key=value pairs, with values bare or quoted using the journal's escapes. Load passes each
 * non-blank line to ParseLine, whose LineReader splits the pairs. Save formats each transaction
 * with FormatLine and replaces the file through a temporary one. kStates links the file's state
 * words to Transaction::State by position. SameNsu and HighestNsu compare all-digit NSUs by their
 * numeric value.
 */
#include "record.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "journal.h"

namespace clisitef_sim {
namespace {

// Must follow the order of Transaction::State: StateName indexes this array by the enum's value,
// and ParseLine turns a position back into a State.
constexpr const char* kStates[] = {"open", "confirmed", "undone", "reversed"};

bool IsDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A value as the file writes it: bare when that cannot be misread, else quoted like the journal.
std::string Token(const std::string& value) {
  // A value is written bare only when it is non-empty and holds no space, control byte, quote or
  // backslash. "12,50" stays bare, while an empty value becomes "" so it is still read as a value.
  const bool bare = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return c > 0x20 && c < 0x7F && c != '"' && c != '\\';
  });
  return bare ? value : Quote(value);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

class LineReader {
 public:
  LineReader(std::string_view line, std::string where) : line_(line), where_(std::move(where)) {}

  // The next "key=value" of the line; false at its end.
  bool Next(std::string& key, std::string& value) {
    while (at_ < line_.size() && line_[at_] == ' ') ++at_;
    // The '=' must come before the next space, so "nsu 12=3" fails instead of reading the key "nsu
    // 12".
    if (at_ == line_.size()) return false;
    const std::size_t equals = line_.find('=', at_);
    const std::size_t space = line_.find(' ', at_);
    if (equals == std::string_view::npos || equals > space) Fail("expected key=value");
    key.assign(line_.substr(at_, equals - at_));
    at_ = equals + 1;
    value.clear();
    if (at_ < line_.size() && line_[at_] == '"') {
      Quoted(value);
    } else {
      const std::size_t end = std::min(line_.find(' ', at_), line_.size());
      value.assign(line_.substr(at_, end - at_));
      at_ = end;
    }
    // A value must end at a space or at the end of the line, so nsu="1"x fails.
    if (at_ < line_.size() && line_[at_] != ' ') Fail("expected a space after " + key);
    return true;
  }

  [[noreturn]] void Fail(const std::string& message) const {
    throw RecordError(where_ + ": " + message);
  }

 private:
  // Undoes Quote: \n, \r, \t and \xNN become their bytes, and any other escaped character stands
  // for itself, which covers \" and \\. A backslash at the end of the line ends the loop without a
  // closing quote, so the line fails.
  void Quoted(std::string& value) {
    for (++at_; at_ < line_.size(); ++at_) {
      const char c = line_[at_];
      if (c == '"') {
        ++at_;
        return;
      }
      if (c != '\\') {
        value += c;
        continue;
      }
      if (++at_ == line_.size()) break;
      switch (line_[at_]) {
        case 'n':
          value += '\n';
          break;
        case 'r':
          value += '\r';
          break;
        case 't':
          value += '\t';
          break;
        case 'x': {
          // Both digits must lie before the line's end, and either case is accepted, so Quote's
          // uppercase output reads back.
          const int high = at_ + 2 < line_.size() ? HexDigit(line_[at_ + 1]) : -1;
          const int low = high >= 0 ? HexDigit(line_[at_ + 2]) : -1;
          if (low < 0) Fail("\\x without two hexadecimal digits");
          value += static_cast<char>(high * 16 + low);
          at_ += 2;
          break;
        }
        default:
          value += line_[at_];
      }
    }
    Fail("a quoted value without its closing quote");
  }

  std::string_view line_;
  std::string where_;
  std::size_t at_ = 0;
};

Transaction ParseLine(std::string_view line, const std::string& where) {
  LineReader reader(line, where);
  Transaction transaction;
  std::vector<std::string> seen;
  std::string key;
  std::string value;
  while (reader.Next(key, value)) {
    // A repeated key fails instead of letting the later value win.
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) reader.Fail(key + " given twice");
    seen.push_back(key);
    if (key == "nsu") {
      transaction.nsu = value;
    } else if (key == "function") {
      const bool negative = !value.empty() && value[0] == '-';
      const std::string digits = negative ? value.substr(1) : value;
      // An optional leading minus and at most nine digits keep std::stoi within int. "-" alone
      // leaves no digits and fails.
      if (!IsDigits(digits) || digits.size() > 9) reader.Fail("function is not a number");
      transaction.function = std::stoi(value);
    } else if (key == "value") {
      transaction.value = value;
    } else if (key == "date") {
      transaction.date = value;
    } else if (key == "time") {
      transaction.time = value;
    } else if (key == "document") {
      transaction.document = value;
    } else if (key == "state") {
      // The word's position in kStates is its State, for example "undone" gives kUndone.
      const auto found = std::find(std::begin(kStates), std::end(kStates), value);
      if (found == std::end(kStates)) reader.Fail("unknown state \"" + value + "\"");
      transaction.state = static_cast<Transaction::State>(found - std::begin(kStates));
    } else if (key == "reverses") {
      transaction.reverses = value;
    } else {
      reader.Fail("unknown key " + key);
    }
  }
  // reverses is the only optional key, and its absence leaves an empty text, which marks a
  // payment.
  for (const char* required : {"nsu", "function", "value", "date", "time", "state", "document"}) {
    if (std::find(seen.begin(), seen.end(), required) == seen.end()) {
      reader.Fail(std::string("no ") + required);
    }
  }
  return transaction;
}

std::string FormatLine(const Transaction& t) {
  std::string line = "nsu=" + Token(t.nsu) + " function=" + std::to_string(t.function) +
                     " value=" + Token(t.value) + " date=" + Token(t.date) +
                     " time=" + Token(t.time) + " state=" + StateName(t.state) +
                     " document=" + Token(t.document);
  // An empty reverses is left out, so payments round-trip through ParseLine's default.
  if (!t.reverses.empty()) line += " reverses=" + Token(t.reverses);
  return line;
}

long ProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<long>(getpid());
#endif
}

}  // namespace

// Valid only for the four enum values, since it indexes kStates directly.
const char* StateName(Transaction::State state) { return kStates[static_cast<int>(state)]; }

void Record::Load(const std::string& path) {
  path_ = path;
  transactions_.clear();
  if (path.empty()) return;
  std::error_code error;
  // A failure to check for the file is treated like a missing file, which gives an empty record.
  if (!std::filesystem::exists(path, error)) return;
  std::ifstream file(path, std::ios::binary);
  if (!file) throw RecordError(path + ": cannot be read: " + std::strerror(errno));
  int number = 0;
  for (std::string line; std::getline(file, line);) {
    ++number;
    // A trailing '\r' is dropped so files with CRLF line endings read the same. Blank lines are
    // skipped but still counted, so error messages give the file's own line numbers.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    transactions_.push_back(ParseLine(line, path + ": line " + std::to_string(number)));
  }
  if (file.bad()) throw RecordError(path + ": cannot be read: " + std::strerror(errno));
}

void Record::Save() const {
  if (path_.empty()) return;
  // Named after the process and this copy of the library, so two writers of one record never
  // write into the same temporary file.
  const std::string temporary = path_ + ".tmp-" + std::to_string(ProcessId()) + "-" +
                                std::to_string(reinterpret_cast<std::uintptr_t>(this));
  // The whole text is built first, so a formatting step never leaves a partly written temporary
  // file.
  std::ostringstream text;
  for (const Transaction& transaction : transactions_) text << FormatLine(transaction) << '\n';
  const std::string bytes = text.str();
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    // close() flushes, so the stream's state after it covers every write. The temporary file is
    // removed before the error is thrown.
    if (!file) {
      const std::string reason = std::strerror(errno);
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw RecordError(path_ + ": cannot be written: " + reason);
    }
  }
  std::error_code error;
#if defined(_WIN32)
  // Said outright: the record must be replaced even where rename() refuses an existing target.
  if (!MoveFileExW(std::filesystem::path(temporary).c_str(), std::filesystem::path(path_).c_str(),
                   MOVEFILE_REPLACE_EXISTING)) {
    error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
  }
#else
  // rename replaces an existing record. If it fails, the temporary file is removed and the old
  // record stays as it was.
  std::filesystem::rename(temporary, path_, error);
#endif
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw RecordError(path_ + ": cannot be written: " + error.message());
  }
}

int Record::HighestNsu() const {
  int highest = 0;
  for (const Transaction& transaction : transactions_) {
    const std::string& nsu = transaction.nsu;
    // Only all-digit NSUs of up to six characters count: "000123" gives 123, while "1234567" and
    // "A1" are ignored.
    if (IsDigits(nsu) && nsu.size() <= 6) highest = std::max(highest, std::stoi(nsu));
  }
  return highest;
}

bool SameNsu(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (!IsDigits(a) || !IsDigits(b)) return false;
  // Leading zeros are dropped, and an all-zero text counts as "0", so "000" matches "0". Texts
  // that are not all digits match only when they are equal.
  const auto significant = [](const std::string& digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : digits.substr(first);
  };
  return significant(a) == significant(b);
}

}  // namespace clisitef_sim
