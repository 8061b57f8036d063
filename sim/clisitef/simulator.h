// The state of the stand-in library between calls: the loaded scenario, the dialogue in progress
// and the record of transactions. Arguments are checked by the exported functions before they
// reach this class; callers serialise access (exports.cpp holds one mutex around every call).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "record.h"
#include "scenario.h"

namespace clisitef_sim {

// What one ContinuaFuncaoSiTefInterativo call hands back besides its result.
struct StepOutput {
  int command = 0;
  int field = 0;
  int min = 0;
  int max = 0;
  std::string buffer;
  int delay_ms = 0;  // how long the call takes before it returns
};

// The arguments of IniciaFuncaoSiTefInterativo, already checked.
struct StartArguments {
  std::string value;  // "12,50"
  std::string document;
  std::string date;  // YYYYMMDD
  std::string time;  // HHNNSS
  std::string operator_name;
  std::string restrictions;
};

class Simulator {
 public:
  // Loads the scenario (see LoadScenario) and the record (CLISITEF_SIM_RECORD, else
  // clisitef-record.txt in `library_folder`) and answers the configuration result; a scenario or
  // record that cannot be used is reported in the journal and answered kConfigBrokenLibrary.
  int Configure(const std::string& library_folder);
  bool configured() const { return configured_; }
  const Scenario& scenario() const { return *scenario_; }

  // Starts `dialogue` (a function's or LeTrilha3's) and answers its start result. A dialogue
  // still in progress is abandoned first.
  int Start(const Dialogue& dialogue, int function, StartArguments arguments);
  bool in_dialogue() const { return session_.has_value(); }
  // Drops the dialogue in progress, noting `why` in the journal.
  void Abandon(std::string_view why);
  // What the scenario's openTransactions does to the open transactions as function `function`
  // starts: 0 to go on, or kTransactionOpen when the start is refused.
  int BeforeFunction(int function);

  // FinalizaTransacaoSiTefInterativo: confirms (or undoes) the most recent open transaction
  // opened under `document`, else the most recent open one. Irregular calls are noted.
  void Finalize(bool confirm, const std::string& document);
  // The scenario's pendingTransactions, else the number of open transactions in the record started
  // on `date` (YYYYMMDD) and, when `document` is given, under that document.
  int PendingTransactions(const std::string& date, const char* document) const;

  // One step: `continua` and `answer` answer the step returned last (nothing on the first
  // call). Answers kContinue with the next step in `out`, or the final code.
  int Continue(int continua, std::string_view answer, StepOutput& out);

 private:
  struct Place {
    const Dialogue* dialogue;
    std::size_t step;
    bool operator==(const Place&) const = default;
  };
  struct Session {
    int function = 0;
    const Dialogue* dialogue = nullptr;
    std::optional<Place> current;  // the step whose answer the next call brings
    int polls = 0;                 // times the current step was returned
    int refusals = 0;              // answers to the current step refused so far
    std::vector<Place> menus;      // menus shown, oldest first: where "back" returns
    Variables variables;
    std::map<int, std::string> returned;  // command 0 fields of this dialogue
    StartArguments arguments;
    std::string reverses;  // the payment a passed reversal check found
  };

  const Step& At(const Place& place) const { return place.dialogue->steps[place.step]; }
  Target CancelTarget(const Step* step) const;
  Target BackTarget(const Step& step);
  Target Choose(const Step& step, std::string_view answer) const;
  bool Accepts(const Step& step, std::string_view answer) const;
  bool Holds(const Step& step) const;
  int Go(Target target, StepOutput& out);
  int Emit(const Step& step, StepOutput& out);
  int End(int code, std::string buffer, StepOutput& out);
  bool CheckReversal(const Step& step);
  void OpenTransaction();
  // Writes the record; a failure is noted and the library goes on with what it holds.
  void SaveRecord();

  std::unique_ptr<Scenario> scenario_;
  bool configured_ = false;
  std::optional<Session> session_;
  int nsu_ = 0;
  Record record_;
  std::map<int, std::string> last_approved_;  // fields of the last approved dialogue
};

}  // namespace clisitef_sim
