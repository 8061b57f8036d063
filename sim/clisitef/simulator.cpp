#include "simulator.h"

#include <algorithm>
#include <cstdio>

#include "clisitef.h"
#include "journal.h"

namespace clisitef_sim {
namespace {

constexpr std::size_t kMaxBufferText = kBufferSize - 1;
constexpr int kMaxRefusals = 3;  // the third refused answer to one step cancels

// Configuration results that leave the library unconfigured.
bool IsConfigurationFailure(int result) {
  return (result >= 1 && result <= 3) || (result >= 6 && result <= 8) ||
         (result >= 10 && result <= 13);
}

bool AsksForInput(int command) {
  return command == 20 || command == 21 || command == 30 || command == 31 || command == 34 ||
         command == 35;
}

std::string SixDigits(int number) {
  char text[8];
  std::snprintf(text, sizeof text, "%06d", number % 1000000);
  return text;
}

// The option codes of a menu text "1:Credito;2:Debito;": what the engine answers for each.
std::vector<std::string_view> MenuCodes(std::string_view menu) {
  std::vector<std::string_view> codes;
  while (!menu.empty()) {
    const std::size_t end = menu.find(';');
    const std::string_view option = menu.substr(0, end);
    if (!option.empty()) codes.push_back(option.substr(0, option.find(':')));
    if (end == std::string_view::npos) break;
    menu.remove_prefix(end + 1);
  }
  return codes;
}

}  // namespace

int Simulator::Configure(const std::string& library_folder) {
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
  configured_ = !IsConfigurationFailure(scenario_->configuration);
  return scenario_->configuration;
}

int Simulator::Start(const Dialogue& dialogue, int function, StartArguments arguments) {
  if (session_) Abandon("a new function was started");
  nsu_ = nsu_ % 999999 + 1;
  if (dialogue.start != kContinue) return dialogue.start;
  Session session;
  session.function = function;
  session.dialogue = &dialogue;
  Variables& v = session.variables;
  v["value"] = arguments.value;
  v["document"] = arguments.document;
  v["date"] = arguments.date;
  v["time"] = arguments.time;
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
  v["auth"] = SixDigits((nsu_ * 7919 + 104729) % 1000000);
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
  if (!session.current) {  // the first call brings no answer
    if (continua == 0) return Go({Target::Kind::kStep, 0, session.dialogue, 0}, out);
    return Go(CancelTarget(nullptr), out);
  }
  const Step& step = At(*session.current);
  if (continua == -1) return Go(CancelTarget(&step), out);
  if (continua == 1) return Go(BackTarget(step), out);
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
  if (step != nullptr && step->cancel.kind != Target::Kind::kDefault) return step->cancel;
  const Dialogue* dialogue = session_->current ? session_->current->dialogue : session_->dialogue;
  return dialogue->cancel;
}

Target Simulator::BackTarget(const Step& step) {
  if (step.back.kind != Target::Kind::kDefault) return step.back;
  std::vector<Place>& menus = session_->menus;
  if (!menus.empty() && menus.back() == *session_->current) menus.pop_back();
  if (menus.empty()) return CancelTarget(&step);
  return {Target::Kind::kStep, 0, menus.back().dialogue, menus.back().step};
}

Target Simulator::Choose(const Step& step, std::string_view answer) const {
  for (const auto& [expected, target] : step.answers) {
    if (expected == answer) return target;
  }
  if (!step.answers.empty() && step.otherwise.kind != Target::Kind::kDefault) {
    return step.otherwise;
  }
  if (step.next.kind != Target::Kind::kDefault) return step.next;
  const Place& here = *session_->current;
  return {Target::Kind::kStep, 0, here.dialogue, here.step + 1};
}

// The checks a strict library makes before it takes an answer.
bool Simulator::Accepts(const Step& step, std::string_view answer) const {
  switch (step.command) {
    case 20:
      return answer == "0" || answer == "1";
    case 21: {
      const std::string menu = Expand(step.text, session_->variables);
      const auto codes = MenuCodes(menu);
      return std::find(codes.begin(), codes.end(), answer) != codes.end();
    }
    case 30:
    case 31:
    case 34:
    case 35:
      return step.max == 0 || (answer.size() >= static_cast<std::size_t>(step.min) &&
                               answer.size() <= static_cast<std::size_t>(step.max));
    default:
      return true;
  }
}

bool Simulator::Holds(const Step& step) const {
  const auto value = [&](const std::string& name) -> std::string {
    const auto found = session_->variables.find(name);
    return found == session_->variables.end() ? std::string() : found->second;
  };
  for (const Condition& condition : step.when) {
    if (!std::regex_search(value(condition.variable), condition.regex)) return false;
  }
  for (const Condition& condition : step.unless) {
    if (std::regex_search(value(condition.variable), condition.regex)) return false;
  }
  return true;
}

int Simulator::Go(Target target, StepOutput& out) {
  Session& session = *session_;
  // Conditions only move forward (skip_to is past the step), so this ends.
  for (;;) {
    if (target.kind != Target::Kind::kStep) return End(target.code, "", out);
    const Dialogue& dialogue = *target.dialogue;
    if (target.step >= dialogue.steps.size()) return End(dialogue.final, "", out);
    const Step& step = dialogue.steps[target.step];
    if (!Holds(step)) {
      target.step = step.skip_to;
      continue;
    }
    for (const auto& [name, text] : step.set) {
      session.variables[name] = Expand(text, session.variables);
    }
    if (step.is_final) return End(step.final_code, Expand(step.text, session.variables), out);
    const Place place{&dialogue, target.step};
    session.current = place;
    session.polls = 0;
    session.refusals = 0;
    if (step.command == 21) {
      // Coming back to a menu forgets the menus shown after it.
      const auto shown = std::find(session.menus.begin(), session.menus.end(), place);
      if (shown == session.menus.end()) {
        session.menus.push_back(place);
      } else {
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
  if (out.buffer.size() > kMaxBufferText) out.buffer.resize(kMaxBufferText);
  if (step.command == 0) session.returned[step.field] = out.buffer;
  return kContinue;
}

int Simulator::End(int code, std::string buffer, StepOutput& out) {
  // An approved dialogue with a receipt becomes the one a reprint returns; a reprint (fields
  // 56 to 58) is not a transaction of its own.
  const auto& returned = session_->returned;
  const auto has = [&](int field) { return returned.count(field) != 0; };
  if (code == 0 && (has(121) || has(122)) && !has(56) && !has(57) && !has(58)) {
    last_approved_ = returned;
  }
  session_.reset();
  if (buffer.size() > kMaxBufferText) buffer.resize(kMaxBufferText);
  out = StepOutput{0, 0, 0, 0, std::move(buffer)};
  return code;
}

}  // namespace clisitef_sim
