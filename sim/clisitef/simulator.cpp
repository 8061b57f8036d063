#include "simulator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "clisitef.h"
#include "journal.h"

namespace clisitef_sim {
namespace {

constexpr std::size_t kMaxBufferText = kBufferSize - 1;
constexpr int kMaxRefusals = 3;  // the third refused answer to one step cancels

// Configuration results that leave the library unconfigured.
bool IsConfigurationFailure(int result) {
  // Codes 1 to 3, 6 to 8 and 10 to 13 leave the library unconfigured; any other code, 0 or 4 for
  // example, counts as configured.
  return (result >= 1 && result <= 3) || (result >= 6 && result <= 8) ||
         (result >= 10 && result <= 13);
}

// The commands whose answer is typed or chosen; Continue stores their answers as "answer:<field>".
bool AsksForInput(int command) {
  return command == 20 || command == 21 || command == 30 || command == 31 || command == 34 ||
         command == 35;
}

std::string SixDigits(int number) {
  char text[8];
  // The modulo keeps six digits: 42 gives "000042", 1234567 gives "234567".
  std::snprintf(text, sizeof text, "%06d", number % 1000000);
  return text;
}

// The option codes of a menu text "1:Credito;2:Debito;": what the engine answers for each.
std::vector<std::string_view> MenuCodes(std::string_view menu) {
  std::vector<std::string_view> codes;
  // "1:Credito;2:Debito;" gives "1" and "2"; empty options from ";;" or a trailing ";" are
  // skipped, and an option without a colon is its own code.
  while (!menu.empty()) {
    const std::size_t end = menu.find(';');
    const std::string_view option = menu.substr(0, end);
    if (!option.empty()) codes.push_back(option.substr(0, option.find(':')));
    if (end == std::string_view::npos) break;
    menu.remove_prefix(end + 1);
  }
  return codes;
}

bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "12,50": digits, a comma and exactly two decimals.
bool IsAmount(std::string_view text) {
  const std::size_t comma = text.find(',');
  // "12,50" passes; ",50" fails on the empty integer part, "12,5" on the size check.
  return comma != std::string_view::npos && IsDigits(text.substr(0, comma)) &&
         text.size() == comma + 3 && IsDigits(text.substr(comma + 1));
}

// An amount without the zeros that do not change it ("012,50" is "12,50").
std::string Normalised(std::string_view amount) {
  const std::size_t comma = amount.find(',');
  std::size_t first = amount.find_first_not_of('0');
  // When only zeros come before the comma, one is kept: "000,50" becomes "0,50", as does "0,50".
  if (first == std::string_view::npos || first >= comma) first = comma - 1;
  return std::string(amount.substr(first));
}

// DDMMYYYY naming a day of the calendar.
bool IsDate(std::string_view text) {
  if (text.size() != 8 || !IsDigits(text)) return false;
  const int day = std::atoi(std::string(text.substr(0, 2)).c_str());
  const int month = std::atoi(std::string(text.substr(2, 2)).c_str());
  const int year = std::atoi(std::string(text.substr(4, 4)).c_str());
  // Year 0000 and month 00 or 13 are refused here, before kDays is indexed.
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 29022024 is valid, 29021900 is not, 29022000 is.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::string RecordPath(const std::string& library_folder) {
  const char* named = std::getenv("CLISITEF_SIM_RECORD");
  // An empty variable counts as unset; with no folder either, the empty path goes to Record::Load.
  if (named != nullptr && *named != '\0') return named;
  if (library_folder.empty()) return {};
  return (std::filesystem::path(library_folder) / "clisitef-record.txt").string();
}

}  // namespace

int Simulator::Configure(const std::string& library_folder) {
  // Everything from an earlier configuration is dropped first, so a failed load leaves no session,
  // NSU or receipt behind.
  session_.reset();
  nsu_ = 0;
  last_approved_.clear();
  configured_ = false;
  try {
    scenario_ = LoadScenario(library_folder);
  } catch (const ScenarioError& error) {
    scenario_.reset();
    WriteNote(std::string("scenario error: ") + error.what());
    return kConfigBrokenLibrary;
  }
  WriteNote("scenario: " + scenario_->source);
  try {
    record_.Load(RecordPath(library_folder));
  } catch (const RecordError& error) {
    // Scenario and record load together or not at all: a bad record also leaves scenario_ null.
    scenario_.reset();
    record_ = Record();
    WriteNote(std::string("record error: ") + error.what());
    return kConfigBrokenLibrary;
  }
  // Drawn NSUs continue after the highest one already in the record.
  nsu_ = record_.HighestNsu();
  // Only the kUndone policy settles open transactions here; kKept and kRefused leave them for
  // BeforeFunction.
  if (scenario_->open_transactions == Scenario::OpenTransactions::kUndone) {
    bool changed = false;
    for (Transaction& transaction : record_.transactions()) {
      if (transaction.state != Transaction::State::kOpen) continue;
      transaction.state = Transaction::State::kUndone;
      WriteNote("NSU " + transaction.nsu + " undone: still open at configuration");
      changed = true;
    }
    if (changed) SaveRecord();
  }
  // The scenario's code is returned unchanged; configured_ follows from it.
  configured_ = !IsConfigurationFailure(scenario_->configuration);
  return scenario_->configuration;
}

int Simulator::BeforeFunction(int function) {
  const auto policy = scenario_->open_transactions;
  // Needs a configured scenario. With kKept the record is not looked at.
  if (policy == Scenario::OpenTransactions::kKept) return 0;
  bool changed = false;
  for (Transaction& transaction : record_.transactions()) {
    if (transaction.state != Transaction::State::kOpen) continue;
    if (policy == Scenario::OpenTransactions::kRefused) {
      // kRefused stops at the first open transaction, drops any running session and changes
      // nothing in the record.
      Abandon("a new function was started");
      WriteNote("function " + std::to_string(function) + " refused: NSU " + transaction.nsu +
                " is still open");
      return kTransactionOpen;
    }
    // kUndone undoes every open transaction and saves once after the loop.
    transaction.state = Transaction::State::kUndone;
    WriteNote("NSU " + transaction.nsu + " undone: still open when function " +
              std::to_string(function) + " started");
    changed = true;
  }
  if (changed) SaveRecord();
  return 0;
}

void Simulator::Finalize(bool confirm, const std::string& document) {
  auto& transactions = record_.transactions();
  const auto open = [](const Transaction& t) { return t.state == Transaction::State::kOpen; };
  const auto under_document = [&](const Transaction& t) { return t.document == document; };
  // Searched newest first: the latest open transaction under this document wins.
  auto found = std::find_if(transactions.rbegin(), transactions.rend(),
                            [&](const Transaction& t) { return open(t) && under_document(t); });
  if (found == transactions.rend()) {
    // Falling back to the latest open transaction of any document; the mismatch is noted but it is
    // still settled.
    found = std::find_if(transactions.rbegin(), transactions.rend(), open);
    if (found == transactions.rend()) {
      // Nothing open at all: only a note saying whether this document's last transaction was
      // already settled.
      const auto last = std::find_if(transactions.rbegin(), transactions.rend(), under_document);
      if (last == transactions.rend()) {
        WriteNote("finalisation with nothing open");
      } else {
        WriteNote("NSU " + last->nsu + " finalised again: already " + StateName(last->state));
      }
      return;
    }
    WriteNote("NSU " + found->nsu + " was opened under document " + Quote(found->document) +
              ", finalised under " + Quote(document));
  }
  found->state = confirm ? Transaction::State::kConfirmed : Transaction::State::kUndone;
  // Confirming a reversal marks the newest confirmed payment with the same NSU as reversed;
  // undoing it leaves the payment confirmed.
  if (confirm && !found->reverses.empty()) {
    const std::string original = found->reverses;
    const auto payment = std::find_if(transactions.rbegin(), transactions.rend(), [&](auto& t) {
      return t.reverses.empty() && t.state == Transaction::State::kConfirmed &&
             SameNsu(t.nsu, original);
    });
    if (payment != transactions.rend()) payment->state = Transaction::State::kReversed;
  }
  SaveRecord();
}

int Simulator::PendingTransactions(const std::string& date, const char* document) const {
  // A count fixed in the scenario overrides the record, whatever date or document is asked for.
  if (scenario_->pending_transactions) return *scenario_->pending_transactions;
  const auto& transactions = record_.transactions();
  return static_cast<int>(std::count_if(transactions.begin(), transactions.end(), [&](auto& t) {
    return t.state == Transaction::State::kOpen && t.date == date &&
           (document == nullptr || t.document == document);
  }));
}

void Simulator::SaveRecord() {
  // A failed save is only noted, so the call goes on with the record in memory.
  try {
    record_.Save();
  } catch (const RecordError& error) {
    WriteNote(std::string("record error: ") + error.what());
  }
}

int Simulator::Start(const Dialogue& dialogue, int function, StartArguments arguments) {
  // Only one session runs at a time.
  if (session_) Abandon("a new function was started");
  // Drawn even when the dialogue does not start, cycling 1 to 999999: after 999999 comes 1.
  nsu_ = nsu_ % 999999 + 1;
  // A start code other than kContinue ends the function at once, with no session.
  if (dialogue.start != kContinue) return dialogue.start;
  Session session;
  session.function = function;
  session.dialogue = &dialogue;
  session.arguments = arguments;
  Variables& v = session.variables;
  v["value"] = arguments.value;
  v["document"] = arguments.document;
  v["date"] = arguments.date;
  v["time"] = arguments.time;
  // The date is taken as YYYYMMDD and the time as HHMMSS.
  v["yyyy"] = arguments.date.substr(0, 4);
  v["mm"] = arguments.date.substr(4, 2);
  v["dd"] = arguments.date.substr(6, 2);
  v["hh"] = arguments.time.substr(0, 2);
  v["nn"] = arguments.time.substr(2, 2);
  v["ss"] = arguments.time.substr(4, 2);
  v["operator"] = arguments.operator_name;
  v["restrictions"] = arguments.restrictions;
  v["function"] = std::to_string(function);
  v["nsu"] = SixDigits(nsu_);
  // Derived from the NSU: NSU 1 gives (7919 + 104729) % 1000000, "112648".
  v["auth"] = SixDigits((nsu_ * 7919 + 104729) % 1000000);
  // The last approved receipt's fields, reachable as ${last:121} and so on.
  for (const auto& [field, text] : last_approved_) v["last:" + std::to_string(field)] = text;
  session_ = std::move(session);
  return kContinue;
}

void Simulator::Abandon(std::string_view why) {
  if (!session_) return;
  WriteNote(session_->dialogue->name + " abandoned: " + std::string(why));
  session_.reset();
}

int Simulator::Continue(int continua, std::string_view answer, StepOutput& out) {
  Session& session = *session_;
  // Before the first step Continua 0 enters step 0 and anything else cancels through the
  // dialogue's cancel target.
  if (!session.current) {  // the first call brings no answer
    if (continua == 0) return Go({Target::Kind::kStep, 0, session.dialogue, 0}, out);
    return Go(CancelTarget(nullptr), out);
  }
  const Step& step = At(*session.current);
  if (continua == -1 && !step.interruptible) {
    // Like a host that approved before the interrupt reached it: the dialogue goes on.
    WriteNote("interrupt ignored: " + session.dialogue->name + " goes on");
    continua = 0;
    // Filling the poll count lets a command 23 go on at once instead of being returned again.
    session.polls = step.polls;
  }
  if (continua == -1) return Go(CancelTarget(&step), out);
  if (continua == 1) return Go(BackTarget(step), out);
  // Emit counts polls and Go resets them to 0, so with polls 3 the step is handed out three times
  // before the fourth Continue goes on.
  if (step.command == 23 && session.polls < step.polls) return Emit(step, out);
  if (!Accepts(step, answer)) {
    // An engine that answers from pre-set values would repeat the same refused answer forever.
    if (++session.refusals >= kMaxRefusals) {
      WriteNote("answer " + Quote(answer) + " refused, cancelling");
      return Go(CancelTarget(&step), out);
    }
    WriteNote("answer " + Quote(answer) + " refused, asking again");
    return Emit(step, out);
  }
  if (AsksForInput(step.command) && step.field > 0) {
    session.variables["answer:" + std::to_string(step.field)] = std::string(answer);
  }
  return Go(Choose(step, answer), out);
}

Target Simulator::CancelTarget(const Step* step) const {
  // A step's own cancel wins; else the cancel of the dialogue the current step is in, which after
  // a jump may differ from the starting one.
  if (step != nullptr && step->cancel.kind != Target::Kind::kDefault) return step->cancel;
  const Dialogue* dialogue = session_->current ? session_->current->dialogue : session_->dialogue;
  return dialogue->cancel;
}

Target Simulator::BackTarget(const Step& step) {
  if (step.back.kind != Target::Kind::kDefault) return step.back;
  std::vector<Place>& menus = session_->menus;
  // Backing out of the menu now shown drops it, so back goes to the menu before: with menus A, B
  // and B shown, back goes to A; from a non-menu step after B it goes to B.
  if (!menus.empty() && menus.back() == *session_->current) menus.pop_back();
  if (menus.empty()) return CancelTarget(&step);
  return {Target::Kind::kStep, 0, menus.back().dialogue, menus.back().step};
}

Target Simulator::Choose(const Step& step, std::string_view answer) const {
  for (const auto& [expected, target] : step.answers) {
    if (expected == answer) return target;
  }
  // `otherwise` is used only when the step lists answers and none matched.
  if (!step.answers.empty() && step.otherwise.kind != Target::Kind::kDefault) {
    return step.otherwise;
  }
  if (step.next.kind != Target::Kind::kDefault) return step.next;
  const Place& here = *session_->current;
  // May point past the last step; Go then ends with the dialogue's final code or kRanOutOfSteps.
  return {Target::Kind::kStep, 0, here.dialogue, here.step + 1};
}

// The checks a strict library makes before it takes an answer.
bool Simulator::Accepts(const Step& step, std::string_view answer) const {
  switch (step.command) {
    case 20:
      return answer == "0" || answer == "1";
    case 21: {
      // Expanded the same way Emit expanded the text, so the codes match the menu shown.
      const std::string menu = Expand(step.text, session_->variables);
      const auto codes = MenuCodes(menu);
      return std::find(codes.begin(), codes.end(), answer) != codes.end();
    }
    case 30:
    case 31:
    case 34:
    case 35:
      // Lengths are in bytes; max 0 means no limit.
      return step.max == 0 || (answer.size() >= static_cast<std::size_t>(step.min) &&
                               answer.size() <= static_cast<std::size_t>(step.max));
    default:
      return true;
  }
}

bool Simulator::Holds(const Step& step) const {
  const auto value = [&](const std::string& name) -> std::string {
    const auto found = session_->variables.find(name);
    // A variable never set is matched as an empty string.
    return found == session_->variables.end() ? std::string() : found->second;
  };
  for (const Condition& condition : step.when) {
    // regex_search matches anywhere in the value unless the pattern is anchored.
    if (!std::regex_search(value(condition.variable), condition.regex)) return false;
  }
  for (const Condition& condition : step.unless) {
    if (std::regex_search(value(condition.variable), condition.regex)) return false;
  }
  return true;
}

int Simulator::Go(Target target, StepOutput& out) {
  Session& session = *session_;
  // Conditions and checks only move forward (the scenario refuses a check that goes back), so
  // this ends.
  for (;;) {
    // Any target that is not a step, kDefault included, ends the dialogue with its code.
    if (target.kind != Target::Kind::kStep) return End(target.code, "", out);
    const Dialogue& dialogue = *target.dialogue;
    if (target.step >= dialogue.steps.size()) {
      if (dialogue.final) return End(*dialogue.final, "", out);
      // An approval nobody wrote down would hide a scenario that lost its way.
      WriteNote(dialogue.name + " ran out of steps without a final step");
      return End(kRanOutOfSteps, "", out);
    }
    const Step& step = dialogue.steps[target.step];
    if (!Holds(step)) {
      target.step = step.skip_to;
      continue;
    }
    // Applied in order, so a later entry can use a variable set by an earlier one.
    for (const auto& [name, text] : step.set) {
      session.variables[name] = Expand(text, session.variables);
    }
    if (step.kind == Step::Kind::kFinal) {
      const int code = End(step.final_code, Expand(step.text, session.variables), out);
      // Set after End, because End replaces the whole output.
      out.delay_ms = step.delay_ms;
      return code;
    }
    if (step.kind == Step::Kind::kReversalCheck) {
      if (CheckReversal(step)) {
        // A passed check goes on to the next step of the same dialogue; a failed one goes to
        // `refused`.
        ++target.step;
      } else {
        target = step.refused;
      }
      continue;
    }
    const Place place{&dialogue, target.step};
    session.current = place;
    // A newly reached step starts with no polls and no refusals.
    session.polls = 0;
    session.refusals = 0;
    if (step.command == 21) {
      // Coming back to a menu forgets the menus shown after it.
      const auto shown = std::find(session.menus.begin(), session.menus.end(), place);
      if (shown == session.menus.end()) {
        session.menus.push_back(place);
      } else {
        // Reaching a menu already on the stack again keeps it and drops the menus shown after it.
        session.menus.erase(shown + 1, session.menus.end());
      }
    }
    return Emit(step, out);
  }
}

int Simulator::Emit(const Step& step, StepOutput& out) {
  Session& session = *session_;
  ++session.polls;
  out.command = step.command;
  out.field = step.field;
  out.min = step.min;
  out.max = step.max;
  out.buffer = Expand(step.text, session.variables);
  // Cut so the text fits kBufferSize.
  if (out.buffer.size() > kMaxBufferText) out.buffer.resize(kMaxBufferText);
  out.delay_ms = step.delay_ms;
  // Command 0 hands a value to the engine; the last one per field is kept for End and
  // OpenTransaction.
  if (step.command == 0) session.returned[step.field] = out.buffer;
  return kContinue;
}

int Simulator::End(int code, std::string buffer, StepOutput& out) {
  // An approved dialogue with a receipt becomes the one a reprint returns; a reprint (fields
  // 56 to 58) is not a transaction of its own.
  const auto& returned = session_->returned;
  const auto has = [&](int field) { return returned.count(field) != 0; };
  const bool reprint = has(56) || has(57) || has(58);
  // Fields 121 or 122 mark a receipt; the whole returned map replaces the remembered one.
  if (code == 0 && (has(121) || has(122)) && !reprint) last_approved_ = returned;
  // Fields 133 to 135 mark a transaction; this runs before session_ is reset because
  // OpenTransaction reads the session.
  if (code == 0 && (has(133) || has(134) || has(135)) && !reprint) OpenTransaction();
  session_.reset();
  if (buffer.size() > kMaxBufferText) buffer.resize(kMaxBufferText);
  // Command, field, min and max are zeroed, so no stale command reaches the engine.
  out = StepOutput{0, 0, 0, 0, std::move(buffer)};
  return code;
}

// The checks a host makes before it reverses a payment; a failed one is noted and refuses it.
bool Simulator::CheckReversal(const Step& step) {
  Session& session = *session_;
  const auto refuse = [](const std::string& why) {
    WriteNote("reversal refused: " + why);
    return false;
  };
  std::string value;
  // The formats are checked before the record is searched; the date is only checked, never
  // compared with the payment.
  if (step.reversal.value) {
    value = Expand(*step.reversal.value, session.variables);
    if (!IsAmount(value)) return refuse("value " + Quote(value) + " is not an amount like 12,50");
  }
  if (step.reversal.date) {
    const std::string date = Expand(*step.reversal.date, session.variables);
    if (!IsDate(date)) return refuse("date " + Quote(date) + " is not a valid DDMMYYYY date");
  }
  const std::string nsu = Expand(step.reversal.nsu, session.variables);
  const auto& transactions = record_.transactions();
  // The newest payment with this NSU, reversals themselves excluded.
  const auto payment = std::find_if(transactions.rbegin(), transactions.rend(), [&](auto& t) {
    return t.reverses.empty() && SameNsu(t.nsu, nsu);
  });
  if (payment == transactions.rend())
    return refuse("NSU " + Quote(nsu) + " is not a payment of the record");
  if (payment->state != Transaction::State::kConfirmed) {
    return refuse("NSU " + payment->nsu + " is " + StateName(payment->state) + ", not confirmed");
  }
  const bool reversal_open =
      std::any_of(transactions.begin(), transactions.end(), [&](const Transaction& t) {
        return t.state == Transaction::State::kOpen && SameNsu(t.reverses, payment->nsu);
      });
  if (reversal_open) return refuse("NSU " + payment->nsu + " has a reversal open");
  // Compared after dropping leading zeros: "012,50" matches a payment of "12,50".
  if (step.reversal.value && Normalised(value) != Normalised(payment->value)) {
    return refuse("value " + Quote(value) + " is not the payment's " + Quote(payment->value));
  }
  // Kept so the transaction opened at the end records which payment it reverses.
  session.reverses = payment->nsu;
  return true;
}

void Simulator::OpenTransaction() {
  const Session& session = *session_;
  const auto field = [&](int code) {
    const auto found = session.returned.find(code);
    return found == session.returned.end() ? std::string() : found->second;
  };
  Transaction transaction;
  // The NSU comes from field 133, else 134, else the NSU drawn at Start.
  transaction.nsu = field(133);
  if (transaction.nsu.empty()) transaction.nsu = field(134);
  if (transaction.nsu.empty()) transaction.nsu = session.variables.at("nsu");
  transaction.function = session.function;
  transaction.value = session.arguments.value;
  transaction.date = session.arguments.date;
  transaction.time = session.arguments.time;
  transaction.document = session.arguments.document;
  transaction.reverses = session.reverses;
  // Stays open until Finalize confirms or undoes it, or the open-transactions policy settles it.
  record_.transactions().push_back(std::move(transaction));
  // The next drawn NSU stays above any the scenario returned itself.
  nsu_ = std::max(nsu_, record_.HighestNsu());
  SaveRecord();
}

}  // namespace clisitef_sim
