// Scenarios: what the stand-in library answers. A scenario is a JSON document (format in
// sim/README.md) turned here into dialogues of steps whose jumps are already resolved, so the
// running library never looks anything up by name and a bad file is refused before it is used.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace clisitef_sim {

struct Dialogue;

// Where the dialogue goes after a step: a final code, or a step of a dialogue (possibly the
// first step of another function's dialogue). kDefault leaves the choice to the step's rules.
struct Target {
  enum class Kind { kDefault, kFinal, kStep };
  Kind kind = Kind::kDefault;
  int code = 0;                        // kFinal
  const Dialogue* dialogue = nullptr;  // kStep
  std::size_t step = 0;                // kStep
};

// The step is taken only when every `when` condition holds and no `unless` condition holds.
struct Condition {
  std::string variable;
  std::string pattern;
  std::regex regex;
};

// What a reversal check step verifies: texts with placeholders, expanded when it is reached.
struct ReversalCheck {
  std::string nsu;                   // the original payment's NSU
  std::optional<std::string> value;  // its value, "12,50"
  std::optional<std::string> date;   // its date, DDMMYYYY
};

struct Step {
  // A command step hands out a command; a final step ends the dialogue with final_code, leaving
  // `text` in the buffer; a reversal check goes on to the following step or to `refused`.
  enum class Kind { kCommand, kFinal, kReversalCheck };
  Kind kind = Kind::kCommand;

  std::string label;
  std::vector<Condition> when;
  std::vector<Condition> unless;
  std::size_t skip_to = 0;  // next step when the conditions do not hold
  std::vector<std::pair<std::string, std::string>> set;
  int delay_ms = 0;  // how long the call that hands out the step (or ends there) takes

  int final_code = 0;

  int command = 0;
  int field = -1;
  int min = 0;
  int max = 0;
  std::string text;
  int polls = 1;              // command 23: how many times it is returned before going on
  bool interruptible = true;  // false: Continua -1 on it goes on as Continua 0 would

  ReversalCheck reversal;
  Target refused;

  std::vector<std::pair<std::string, Target>> answers;
  Target otherwise;
  Target next;
  Target back;
  Target cancel;
};

struct Dialogue {
  std::string name;  // "function 0", "readTrack3": for messages
  int start = 10000;
  std::optional<int> final;  // unset: steps that run out are an error, not an approval
  Target cancel;
  std::vector<Step> steps;
};

struct ReadCard {
  int result = 0;
  std::string track1;
  std::string track2;
};

struct Scenario {
  std::string source;  // the file, or "built-in default"
  int configuration = 0;
  int pinpad = 1;
  std::optional<int> pending_transactions;  // unset: the open transactions of the record
  // What becomes of a transaction still open when the next function starts or the library is
  // configured again.
  enum class OpenTransactions { kKept, kUndone, kRefused };
  OpenTransactions open_transactions = OpenTransactions::kKept;
  int pinpad_message = 0;
  // How long FinalizaTransacaoSiTefInterativo takes before it settles anything: a host slow to
  // take the confirmation, during which the engine may be stopped.
  int finalization_delay_ms = 0;
  std::unique_ptr<ReadCard> read_card;    // null: LeCartaoDiretoEx is not offered
  std::unique_ptr<Dialogue> read_track3;  // null: LeTrilha3 is not offered
  std::map<int, std::unique_ptr<Dialogue>> functions;
};

// A scenario that cannot be used, with a message naming the place of the fault.
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses and checks a scenario document; `source` only names it in the result.
std::unique_ptr<Scenario> ParseScenario(std::string_view json, std::string source);

// The scenario the library runs: the file named by CLISITEF_SIM_SCENARIO; else
// "clisitef-scenario.json" in `library_folder` when that file exists; else the built-in one.
std::unique_ptr<Scenario> LoadScenario(const std::string& library_folder);

// The built-in scenario's JSON text (compiled in from default-scenario.json).
std::string_view DefaultScenarioText();

// Placeholders ${name} and ${name|fallback} in scenario texts.
using Variables = std::map<std::string, std::string, std::less<>>;
std::string Expand(std::string_view text, const Variables& variables);

}  // namespace clisitef_sim
