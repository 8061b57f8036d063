// The transactions the stand-in library approved, kept in a text file so that a restarted
// service (or a library loaded again) finds the payments it may reverse, the ones still waiting
// for their finalisation, and the NSU to go on from. Format in sim/README.md.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace clisitef_sim {

struct Transaction {
  enum class State { kOpen, kConfirmed, kUndone, kReversed };

  std::string nsu;
  int function = 0;
  std::string value;     // the start's Valor, "12,50"
  std::string date;      // the start's Data, YYYYMMDD
  std::string time;      // the start's Hora, HHNNSS
  std::string document;  // the start's Documento
  State state = State::kOpen;
  std::string reverses;  // a reversal: the NSU of the payment it reverses; empty for a payment
};

// "open", "confirmed", "undone", "reversed": the words of the file and of the journal notes.
const char* StateName(Transaction::State state);

// A record that cannot be read or written, with a message naming the file (and line).
class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Record {
 public:
  // Reads the record from `path`; a missing file is an empty record, an empty path a record kept
  // in memory only. Throws RecordError for a file that cannot be read or understood.
  void Load(const std::string& path);
  // Rewrites the whole file: a temporary file beside it, then renamed over it, so a process
  // that stops half-way never leaves half a record. Throws RecordError.
  void Save() const;

  const std::string& path() const { return path_; }
  std::vector<Transaction>& transactions() { return transactions_; }
  const std::vector<Transaction>& transactions() const { return transactions_; }
  // The highest six-digit NSU in the record, 0 when there is none: where the drawing goes on.
  int HighestNsu() const;

 private:
  std::string path_;
  std::vector<Transaction> transactions_;
};

// Both name the same NSU: equal texts, or digits of the same number ("1" and "000001").
bool SameNsu(const std::string& a, const std::string& b);

}  // namespace clisitef_sim
