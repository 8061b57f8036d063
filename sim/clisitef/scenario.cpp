/*
 * Turns a JSON scenario into a Scenario of dialogues and steps, and expands placeholders in its
 * texts when they are used. LatinEscapes first rewrites \xNN escapes so that rapidjson, which
 * allows comments and trailing commas here, can parse the text. Parser then walks the object,
 * rejects unknown keys and names the failing path in each ScenarioError. Jumps written as codes,
 * labels or #function names are queued while dialogues are built and resolved once all of them
 * exist, so a target may point forward. Placeholders and condition variables are checked last,
 * once every "set" name is known.
 */
#include "scenario.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>

#include "clisitef.h"

namespace clisitef_sim {
namespace {

using rapidjson::Value;

// Byte limit for most texts read by Text, counted after \xNN escapes became single bytes. Tracks
// and patterns have their own limits.
constexpr std::size_t kMaxText = 20000;  // what fits in the engine's buffer with its zero
// std::regex compiles a pattern recursively, about one level per character or group: a longer
// pattern could overflow the stack of the thread that loads the scenario.
constexpr std::size_t kMaxPattern = 1000;
// Byte limit for readCard's track1 and track2 texts.
constexpr std::size_t kMaxTrack = 128;
// The final code a dialogue's cancel takes when the scenario names no other.
constexpr int kDefaultCancel = -2;
constexpr int kMaxDelay = 600000;  // ten minutes: longer is a mistake, not a slow host

// Names a scenario may read but may not set. std::less<> lets CheckVariable look up a string_view
// without building a string.
const std::set<std::string, std::less<>>& BuiltinVariables() {
  static const std::set<std::string, std::less<>> names = {
      "value", "date",     "time",     "yyyy",         "mm",       "dd",  "hh",  "nn",
      "ss",    "document", "operator", "restrictions", "function", "nsu", "auth"};
  return names;
}

bool IsDecimal(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A name a "set" may define is made of letters, digits and underscores and does not start with a
// digit. "tip_2" passes, but "2tip" and "a-b" do not.
bool IsUserName(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

// answer:N and last:N name the engine's answer to field N and a field of the last approved
// transaction.
bool IsFieldVariable(std::string_view name) {
  // The part after the prefix must be all digits. "answer:12" qualifies, but "answer:" and
  // "last:x" do not.
  for (std::string_view prefix : {"answer:", "last:"}) {
    if (name.substr(0, prefix.size()) == prefix) return IsDecimal(name.substr(prefix.size()));
  }
  return false;
}

// Calls `visit(name, has_fallback)` for every placeholder; false when one is not closed.
template <typename Visit>
bool ForEachPlaceholder(std::string_view text, Visit visit) {
  // The search resumes after each closing brace, and the name ends at the first '|', so
  // "${value|0,00}" visits ("value", true). Placeholders do not nest: in "${a${b}}" the first '}'
  // closes the name "a${b". Placeholders before an unclosed one are still visited.
  for (std::size_t at = text.find("${"); at != std::string_view::npos; at = text.find("${", at)) {
    const std::size_t end = text.find('}', at + 2);
    if (end == std::string_view::npos) return false;
    const std::string_view inside = text.substr(at + 2, end - at - 2);
    const std::size_t bar = inside.find('|');
    visit(inside.substr(0, bar), bar != std::string_view::npos);
    at = end + 1;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// JSON has no \xNN escape, but the engine's texts are 8-bit (Latin-1): a scenario writes such a
// byte \xNN inside any string. Each becomes the byte itself (or JSON's \u00NN where JSON wants
// an escape) before the parser sees the text. `Where` maps an offset in the result back to the
// file, for error messages.
class LatinEscapes {
 public:
  explicit LatinEscapes(std::string_view json) {
    enum class State { kOutside, kString, kLineComment, kBlockComment } state = State::kOutside;
    text_.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
      const char c = json[i];
      const char next = i + 1 < json.size() ? json[i + 1] : '\0';
      switch (state) {
        case State::kOutside:
          if (c == '"') state = State::kString;
          if (c == '/' && next == '/') state = State::kLineComment;
          if (c == '/' && next == '*') {
            state = State::kBlockComment;
            text_ += c;
            text_ += next;
            ++i;
            continue;
          }
          break;
        case State::kLineComment:
          if (c == '\n') state = State::kOutside;
          break;
        case State::kBlockComment:
          if (c == '*' && next == '/') {
            state = State::kOutside;
            text_ += "*/";
            ++i;
            continue;
          }
          break;
        case State::kString:
          if (c == '"') state = State::kOutside;
          // This test must come before the generic backslash case below, which would copy \x
          // unchanged. Only an escape with exactly two hex digits is rewritten, so "\xZ1" is left
          // as written.
          if (c == '\\' && next == 'x' && i + 3 < json.size() && HexValue(json[i + 2]) >= 0 &&
              HexValue(json[i + 3]) >= 0) {
            const int byte = HexValue(json[i + 2]) * 16 + HexValue(json[i + 3]);
            if (byte < 0x20 || byte == '"' || byte == '\\') {
              static constexpr char kHex[] = "0123456789ABCDEF";
              text_ += "\\u00";
              text_ += kHex[byte >> 4];
              text_ += kHex[byte & 0x0F];
            } else {
              text_ += static_cast<char>(byte);
            }
            i += 3;
            // After each escape, records the text's length and the file offset of the next byte,
            // so Where can map offsets back.
            shifts_.emplace_back(text_.size(), i + 1);
            continue;
          }
          if (c == '\\' && i + 1 < json.size()) {  // the escaped character cannot end the string
            text_ += c;
            text_ += next;
            ++i;
            continue;
          }
          break;
      }
      text_ += c;
    }
  }

  const std::string& text() const { return text_; }

  // Uses the last escape ending at or before the offset and adds the distance from it. For the
  // file "\xE9a" with its quotes, the escape ends at text 2 and file 5, so the 'a' at text offset
  // 2 maps to file offset 5.
  std::size_t Where(std::size_t offset) const {
    std::size_t text_at = 0;
    std::size_t file_at = 0;
    for (const auto& [after_text, after_file] : shifts_) {
      if (after_text > offset) break;
      text_at = after_text;
      file_at = after_file;
    }
    return file_at + (offset - text_at);
  }

 private:
  std::string text_;
  std::vector<std::pair<std::size_t, std::size_t>> shifts_;  // after each escape: text, file
};

// Holds the state of one parse: jumps waiting to be resolved, texts and condition names waiting to
// be checked, and every name set anywhere in the scenario.
class Parser {
 public:
  explicit Parser(std::string source) : source_(std::move(source)) {}

  std::unique_ptr<Scenario> Run(std::string_view json) {
    const LatinEscapes escaped(json);
    rapidjson::Document document;
    document.Parse<rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag>(
        escaped.text().data(), escaped.text().size());
    // The error offset refers to the rewritten text. Where maps it back to the file, and line and
    // column are counted in bytes of the original, so the message points into the file as it is.
    if (document.HasParseError()) {
      const std::size_t offset = escaped.Where(document.GetErrorOffset());
      int line = 1;
      std::size_t line_start = 0;
      for (std::size_t i = 0; i < offset && i < json.size(); ++i) {
        if (json[i] == '\n') {
          ++line;
          line_start = i + 1;
        }
      }
      throw ScenarioError(source_ + ": line " + std::to_string(line) + ", column " +
                          std::to_string(offset - line_start + 1) + ": " +
                          rapidjson::GetParseError_En(document.GetParseError()));
    }
    if (!document.IsObject()) Fail("", "the scenario must be a JSON object");
    auto scenario = std::make_unique<Scenario>();
    scenario->source = source_;
    const Value& root = document;
    CheckKeys(root, "",
              {"description", "configuration", "pinpad", "pendingTransactions", "pinpadMessage",
               "finalizationDelay", "openTransactions", "readCard", "readTrack3", "functions"});
    // Absent top-level integers take these defaults: configuration 0, pinpad 1 and pinpadMessage
    // 0. pendingTransactions is only assigned when present.
    scenario->configuration = IntOr(root, "configuration", "", 0);
    scenario->pinpad = IntOr(root, "pinpad", "", 1);
    if (const Value* pending = Member(root, "pendingTransactions")) {
      scenario->pending_transactions = Int(*pending, "pendingTransactions");
    }
    if (const Value* open = Member(root, "openTransactions")) {
      // Read with expanded false, so the text is not queued for the placeholder check. Only the
      // three words are accepted.
      const std::string policy = Text(*open, "openTransactions", kMaxText, false);
      if (policy == "kept") {
        scenario->open_transactions = Scenario::OpenTransactions::kKept;
      } else if (policy == "undone") {
        scenario->open_transactions = Scenario::OpenTransactions::kUndone;
      } else if (policy == "refused") {
        scenario->open_transactions = Scenario::OpenTransactions::kRefused;
      } else {
        Fail("openTransactions", "expected \"kept\", \"undone\" or \"refused\"");
      }
    }
    scenario->pinpad_message = IntOr(root, "pinpadMessage", "", 0);
    scenario->finalization_delay_ms = Delay(root, "finalizationDelay", "finalizationDelay");
    if (const Value* card = Member(root, "readCard")) {
      ParseReadCard(*card, *scenario);
    }
    if (const Value* track3 = Member(root, "readTrack3")) {
      scenario->read_track3 = ParseDialogue(*track3, "readTrack3", "readTrack3");
    }
    if (const Value* functions = Member(root, "functions")) {
      if (!functions->IsObject()) Fail("functions", "expected an object");
      for (auto it = functions->MemberBegin(); it != functions->MemberEnd(); ++it) {
        const std::string code(it->name.GetString(), it->name.GetStringLength());
        const std::string path = "functions." + code;
        int number = 0;
        // from_chars fails on a number too large for int, and IsDecimal rules out a sign. Keys
        // "12" and "012" both give 12, so the second is refused as given twice.
        const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), number);
        if (!IsDecimal(code) || error != std::errc() || end != code.data() + code.size()) {
          Fail(path, "a function code must be a decimal number");
        }
        if (scenario->functions.count(number) != 0) Fail(path, "function code given twice");
        // Each dialogue lives in its own heap object, so the Dialogue pointers queued in pending
        // targets stay valid.
        scenario->functions[number] = ParseDialogue(it->value, path, "function " + code);
      }
    }
    // Resolution waits until every function is parsed, so "#N" can name a later one. The checks
    // wait for the last "set", since user_variables_ gathers names from every dialogue.
    for (const PendingTarget& pending : pending_targets_) Resolve(pending, *scenario);
    for (const auto& [text, path] : texts_) CheckPlaceholders(text, path);
    for (const auto& [name, path] : condition_variables_) CheckVariable(name, false, path);
    return scenario;
  }

 private:
  // A jump written in the file, resolved once every dialogue is complete.
  enum Slot {
    // Slots are negative so they never collide with an answer index, which starts at 0.
    kNext = -1,
    kBack = -2,
    kCancel = -3,
    kOtherwise = -4,
    kDialogueCancel = -5,
    kRefused = -6
  };
  // The step is stored by index, not by pointer, because its dialogue's vector of steps is still
  // growing. value points into the document, which lives until Run returns after resolving every
  // target.
  struct PendingTarget {
    Dialogue* dialogue;
    std::size_t step;
    int slot;  // a Slot, or the index of an answer
    const Value* value;
    std::string path;
  };

  // Messages read "source: path: message", or "source: message" when the path is empty.
  [[noreturn]] void Fail(const std::string& path, const std::string& message) const {
    throw ScenarioError(source_ + ": " + (path.empty() ? "" : path + ": ") + message);
  }

  // Builds paths such as "functions.12.steps[0].text". An empty path gives just the key.
  static std::string Join(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
  }

  static const Value* Member(const Value& object, const char* key) {
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
  }

  // A misspelt key fails with its full path instead of being ignored.
  void CheckKeys(const Value& object, const std::string& path,
                 std::initializer_list<std::string_view> allowed) const {
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
      const std::string_view key(it->name.GetString(), it->name.GetStringLength());
      if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
        Fail(Join(path, key), "unknown key");
      }
    }
  }

  // rapidjson's IsInt is false for fractions and for numbers outside int, so those fail too.
  int Int(const Value& value, const std::string& path) const {
    if (!value.IsInt()) Fail(path, "expected an integer");
    return value.GetInt();
  }

  int IntOr(const Value& object, const char* key, const std::string& path, int fallback) const {
    const Value* value = Member(object, key);
    return value == nullptr ? fallback : Int(*value, Join(path, key));
  }

  // Milliseconds of waiting under `key` of `object`: 0 when absent.
  int Delay(const Value& object, const char* key, const std::string& path) const {
    // An absent delay is 0, and a present one must lie between 0 and kMaxDelay.
    const Value* value = Member(object, key);
    const int delay_ms = value == nullptr ? 0 : Int(*value, path);
    if (delay_ms < 0 || delay_ms > kMaxDelay) {
      Fail(path, "must be 0 to " + std::to_string(kMaxDelay) + " milliseconds");
    }
    return delay_ms;
  }

  // A string value; `expanded` texts may hold placeholders, checked once every "set" is known.
  std::string Text(const Value& value, const std::string& path, std::size_t max_size,
                   bool expanded = true) {
    if (!value.IsString()) Fail(path, "expected a string");
    std::string text(value.GetString(), value.GetStringLength());
    if (text.size() > max_size) {
      Fail(path, "longer than " + std::to_string(max_size) + " bytes");
    }
    if (text.find('\0') != std::string::npos) Fail(path, "a text cannot hold a zero byte");
    // Only expanded texts are queued for CheckPlaceholders. Labels, patterns and the
    // openTransactions word are read with expanded false.
    if (expanded) texts_.emplace_back(text, path);
    return text;
  }

  void ParseReadCard(const Value& value, Scenario& scenario) {
    const std::string path = "readCard";
    if (!value.IsObject()) Fail(path, "expected an object");
    CheckKeys(value, path, {"description", "result", "track1", "track2"});
    auto card = std::make_unique<ReadCard>();
    card->result = IntOr(value, "result", path, 0);
    if (const Value* track = Member(value, "track1")) {
      // Track texts may hold placeholders and are limited to kMaxTrack bytes.
      card->track1 = Text(*track, Join(path, "track1"), kMaxTrack);
    }
    if (const Value* track = Member(value, "track2")) {
      card->track2 = Text(*track, Join(path, "track2"), kMaxTrack);
    }
    scenario.read_card = std::move(card);
  }

  std::unique_ptr<Dialogue> ParseDialogue(const Value& value, const std::string& path,
                                          std::string name) {
    if (!value.IsObject()) Fail(path, "expected an object");
    CheckKeys(value, path, {"description", "start", "final", "cancel", "steps"});
    auto dialogue = std::make_unique<Dialogue>();
    dialogue->name = std::move(name);
    // start defaults to 10000. final is assigned only when present and, like every final code
    // here, may not be 10000.
    dialogue->start = IntOr(value, "start", path, 10000);
    if (value.HasMember("final")) dialogue->final = FinalCode(value, "final", path, 0);
    // The default cancel holds unless a "cancel" key is queued. Resolve then overwrites it through
    // the kDialogueCancel slot, whose step index 0 goes unused.
    dialogue->cancel = Target{Target::Kind::kFinal, kDefaultCancel};
    if (const Value* cancel = Member(value, "cancel")) {
      pending_targets_.push_back(
          {dialogue.get(), 0, kDialogueCancel, cancel, Join(path, "cancel")});
    }
    if (const Value* steps = Member(value, "steps")) {
      if (!steps->IsArray()) Fail(Join(path, "steps"), "expected an array");
      for (rapidjson::SizeType i = 0; i < steps->Size(); ++i) {
        ParseStep((*steps)[i], Join(path, "steps") + "[" + std::to_string(i) + "]", *dialogue);
      }
    }
    // Duplicate labels are found once all steps exist, by comparing each labelled step with the
    // earlier ones. Unlabelled steps may repeat freely.
    for (std::size_t i = 0; i < dialogue->steps.size(); ++i) {
      const std::string& label = dialogue->steps[i].label;
      if (label.empty()) continue;
      for (std::size_t j = 0; j < i; ++j) {
        if (dialogue->steps[j].label == label) Fail(path, "label \"" + label + "\" given twice");
      }
    }
    return dialogue;
  }

  int FinalCode(const Value& object, const char* key, const std::string& path, int fallback) {
    const int code = IntOr(object, key, path, fallback);
    if (code == 10000) Fail(Join(path, key), "10000 is not a final code");
    return code;
  }

  // Each member maps a variable name to a pattern compiled in std::regex's default ECMAScript
  // grammar, and an absent key gives no conditions. The names are checked at the end of Run with
  // no fallback allowed.
  std::vector<Condition> Conditions(const Value& object, const char* key, const std::string& path) {
    std::vector<Condition> conditions;
    const Value* value = Member(object, key);
    if (value == nullptr) return conditions;
    const std::string own_path = Join(path, key);
    if (!value->IsObject()) Fail(own_path, "expected an object");
    for (auto it = value->MemberBegin(); it != value->MemberEnd(); ++it) {
      Condition condition;
      condition.variable.assign(it->name.GetString(), it->name.GetStringLength());
      const std::string item_path = Join(own_path, condition.variable);
      condition.pattern = Text(it->value, item_path, kMaxPattern, false);
      // A pattern std::regex rejects becomes a ScenarioError carrying the library's message.
      try {
        condition.regex = std::regex(condition.pattern);
      } catch (const std::regex_error& error) {
        Fail(item_path, std::string("not a regular expression: ") + error.what());
      }
      condition_variables_.emplace_back(condition.variable, item_path);
      conditions.push_back(std::move(condition));
    }
    return conditions;
  }

  // Reads what every kind of step shares; returns the path of the step for its own keys.
  Step CommonStep(const Value& value, const std::string& path) {
    Step step;
    if (const Value* label = Member(value, "label")) {
      step.label = Text(*label, Join(path, "label"), kMaxText, false);
      // A leading '#' is refused because Resolve reads a string starting with '#' as a function to
      // continue with, never as a label.
      if (step.label.empty() || step.label[0] == '#') {
        Fail(Join(path, "label"), "a label must not be empty nor begin with '#'");
      }
    }
    step.delay_ms = Delay(value, "delay", Join(path, "delay"));
    step.when = Conditions(value, "if", path);
    step.unless = Conditions(value, "unless", path);
    if (const Value* set = Member(value, "set")) {
      if (!set->IsObject()) Fail(Join(path, "set"), "expected an object");
      for (auto it = set->MemberBegin(); it != set->MemberEnd(); ++it) {
        std::string name(it->name.GetString(), it->name.GetStringLength());
        const std::string item_path = Join(Join(path, "set"), name);
        // Set names must be valid user names and must not shadow a built-in variable. Each is
        // remembered for the final checks, whichever dialogue sets it.
        if (!IsUserName(name) || BuiltinVariables().count(name) != 0) {
          Fail(item_path, "not a name a scenario may set");
        }
        user_variables_.insert(name);
        // Set values are expanded texts, so they may hold placeholders themselves.
        step.set.emplace_back(std::move(name), Text(it->value, item_path, kMaxText));
      }
    }
    return step;
  }

  void Jump(Dialogue& dialogue, std::size_t step, int slot, const Value& object, const char* key,
            const std::string& path) {
    // An absent key queues nothing and leaves the step's default target.
    if (const Value* value = Member(object, key)) {
      pending_targets_.push_back({&dialogue, step, slot, value, Join(path, key)});
    }
  }

  // The kind is chosen by the first key found, in the order final, reversal, fields, command. That
  // kind's CheckKeys then rejects keys of another kind, such as "fields" beside "final".
  void ParseStep(const Value& value, const std::string& path, Dialogue& dialogue) {
    if (!value.IsObject()) Fail(path, "expected an object");
    // The index this step, or its first generated step, receives. Queued jumps and skip_to refer
    // to it.
    const std::size_t first = dialogue.steps.size();
    if (value.HasMember("final")) {
      CheckKeys(value, path,
                {"description", "label", "if", "unless", "set", "delay", "final", "text"});
      Step step = CommonStep(value, path);
      step.kind = Step::Kind::kFinal;
      step.final_code = FinalCode(value, "final", path, 0);
      if (const Value* text = Member(value, "text")) {
        step.text = Text(*text, Join(path, "text"), kMaxText);
      }
      step.skip_to = first + 1;
      dialogue.steps.push_back(std::move(step));
      return;
    }
    if (const Value* reversal = Member(value, "reversal")) {
      CheckKeys(value, path,
                {"description", "label", "if", "unless", "set", "reversal", "refused"});
      Step step = CommonStep(value, path);
      step.kind = Step::Kind::kReversalCheck;
      const std::string check_path = Join(path, "reversal");
      if (!reversal->IsObject()) Fail(check_path, "expected an object");
      CheckKeys(*reversal, check_path, {"nsu", "value", "date"});
      const Value* nsu = Member(*reversal, "nsu");
      if (nsu == nullptr) Fail(check_path, "needs \"nsu\"");
      step.reversal.nsu = Text(*nsu, Join(check_path, "nsu"), kMaxText);
      if (const Value* amount = Member(*reversal, "value")) {
        step.reversal.value = Text(*amount, Join(check_path, "value"), kMaxText);
      }
      if (const Value* date = Member(*reversal, "date")) {
        step.reversal.date = Text(*date, Join(check_path, "date"), kMaxText);
      }
      // A refused check ends with kReversalRefused unless "refused" names another target. "delay"
      // is not an allowed key here, so the check's delay stays 0.
      step.refused = Target{Target::Kind::kFinal, kReversalRefused};
      Jump(dialogue, first, kRefused, value, "refused", path);
      step.skip_to = first + 1;
      dialogue.steps.push_back(std::move(step));
      return;
    }
    if (const Value* fields = Member(value, "fields")) {
      CheckKeys(
          value, path,
          {"description", "label", "if", "unless", "set", "delay", "fields", "back", "cancel"});
      const std::string fields_path = Join(path, "fields");
      // An empty fields object is refused, so a fields step always produces at least one entry.
      if (!fields->IsObject() || fields->MemberCount() == 0) {
        Fail(fields_path, "expected an object with at least one field");
      }
      Step common = CommonStep(value, path);
      // Each field becomes a command-0 step of its own, in the object's order. Only the first gets
      // the label, conditions, set and delay, while every one gets the same back and cancel
      // targets.
      for (auto it = fields->MemberBegin(); it != fields->MemberEnd(); ++it) {
        const std::string code(it->name.GetString(), it->name.GetStringLength());
        // At most nine digits, so std::stoi cannot overflow.
        if (!IsDecimal(code) || code.size() > 9) Fail(Join(fields_path, code), "not a field code");
        Step step;
        if (it == fields->MemberBegin()) step = common;
        step.command = 0;
        step.field = std::stoi(code);
        step.text = Text(it->value, Join(fields_path, code), kMaxText);
        const std::size_t index = dialogue.steps.size();
        Jump(dialogue, index, kBack, value, "back", path);
        Jump(dialogue, index, kCancel, value, "cancel", path);
        dialogue.steps.push_back(std::move(step));
      }
      // The first entry's skip_to points past the whole group: fields "1" and "2" at first 3 make
      // steps 3 and 4, and skip_to 5.
      dialogue.steps[first].skip_to = dialogue.steps.size();
      return;
    }
    CheckKeys(
        value, path,
        {"description", "label", "if", "unless", "set", "delay", "command", "field", "min", "max",
         "text", "polls", "interruptible", "answers", "otherwise", "next", "back", "cancel"});
    Step step = CommonStep(value, path);
    const Value* command = Member(value, "command");
    if (command == nullptr) {
      Fail(path, "a step needs \"command\", \"fields\", \"final\" or \"reversal\"");
    }
    step.command = Int(*command, Join(path, "command"));
    if (step.command < 0) Fail(Join(path, "command"), "a command cannot be negative");
    // field defaults to -1, and min and max to 0, so a step without min and max passes the range
    // check with both at 0.
    step.field = IntOr(value, "field", path, -1);
    step.min = IntOr(value, "min", path, 0);
    step.max = IntOr(value, "max", path, 0);
    if (step.min < 0 || step.max > 32767 || step.min > step.max) {
      Fail(path, "min and max must satisfy 0 <= min <= max <= 32767");
    }
    if (const Value* text = Member(value, "text")) {
      step.text = Text(*text, Join(path, "text"), kMaxText);
    }
    if (const Value* polls = Member(value, "polls")) {
      // polls is accepted only on a command 23 step and must be at least 1.
      if (step.command != 23) Fail(Join(path, "polls"), "only a command 23 step polls");
      step.polls = Int(*polls, Join(path, "polls"));
      if (step.polls < 1) Fail(Join(path, "polls"), "must be at least 1");
    }
    if (const Value* interruptible = Member(value, "interruptible")) {
      if (!interruptible->IsBool()) Fail(Join(path, "interruptible"), "expected true or false");
      step.interruptible = interruptible->GetBool();
    }
    step.skip_to = first + 1;
    if (const Value* answers = Member(value, "answers")) {
      const std::string answers_path = Join(path, "answers");
      if (!answers->IsObject()) Fail(answers_path, "expected an object");
      for (auto it = answers->MemberBegin(); it != answers->MemberEnd(); ++it) {
        std::string answer(it->name.GetString(), it->name.GetStringLength());
        // The target is queued with the answer's index before the answer is appended, so the index
        // equals its position in step.answers. Each answer starts with an empty Target until
        // Resolve fills it.
        pending_targets_.push_back({&dialogue, first, static_cast<int>(step.answers.size()),
                                    &it->value, Join(answers_path, answer)});
        step.answers.emplace_back(std::move(answer), Target{});
      }
    } else if (value.HasMember("otherwise")) {
      Fail(Join(path, "otherwise"), "needs \"answers\"");
    }
    Jump(dialogue, first, kOtherwise, value, "otherwise", path);
    Jump(dialogue, first, kNext, value, "next", path);
    Jump(dialogue, first, kBack, value, "back", path);
    Jump(dialogue, first, kCancel, value, "cancel", path);
    dialogue.steps.push_back(std::move(step));
  }

  void Resolve(const PendingTarget& pending, const Scenario& scenario) const {
    Target target;
    const Value& value = *pending.value;
    // An integer is a final code. A string starting with '#' continues at step 0 of that
    // function's dialogue. Any other string is a label, searched only in the jump's own dialogue.
    if (value.IsInt()) {
      target = {Target::Kind::kFinal, value.GetInt()};
      if (target.code == 10000) Fail(pending.path, "10000 is not a final code");
    } else if (value.IsString()) {
      const std::string name(value.GetString(), value.GetStringLength());
      if (!name.empty() && name[0] == '#') {
        int code = -1;
        // The rest after '#' must parse entirely as an int naming a parsed function, so "#",
        // "#12x" and an unknown code all fail.
        const auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), code);
        const auto it = scenario.functions.find(code);
        if (error != std::errc() || end != name.data() + name.size() ||
            it == scenario.functions.end()) {
          Fail(pending.path, "no function \"" + name.substr(1) + "\" to continue with");
        }
        target = {Target::Kind::kStep, 0, it->second.get(), 0};
      } else {
        const auto& steps = pending.dialogue->steps;
        const auto found = std::find_if(steps.begin(), steps.end(),
                                        [&](const Step& step) { return step.label == name; });
        if (found == steps.end()) Fail(pending.path, "no step labelled \"" + name + "\"");
        target = {Target::Kind::kStep, 0, pending.dialogue,
                  static_cast<std::size_t>(found - steps.begin())};
      }
    } else {
      Fail(pending.path, "expected a final code (integer) or a step label (string)");
    }
    // A dialogue-level cancel has no step to write to.
    if (pending.slot == kDialogueCancel) {
      pending.dialogue->cancel = target;
      return;
    }
    Step& step = pending.dialogue->steps[pending.step];
    // A check hands nothing out: going back (or elsewhere) from it could go round for ever.
    if (pending.slot == kRefused && target.kind == Target::Kind::kStep &&
        (target.dialogue != pending.dialogue || target.step <= pending.step)) {
      // A check at step 2 may go on to step 3, but not to steps 2 or 1 nor to another dialogue.
      Fail(pending.path, "a check can only go on to a later step of its dialogue, or end");
    }
    switch (pending.slot) {
      case kNext:
        step.next = target;
        break;
      case kBack:
        step.back = target;
        break;
      case kCancel:
        step.cancel = target;
        break;
      case kOtherwise:
        step.otherwise = target;
        break;
      case kRefused:
        step.refused = target;
        break;
      default:
        // Any slot of 0 or more is the answer index recorded in ParseStep.
        step.answers[static_cast<std::size_t>(pending.slot)].second = target;
    }
  }

  void CheckVariable(std::string_view name, bool has_fallback, const std::string& path) const {
    // Built-in names and answer:/last: names always pass, followed by any name set somewhere in
    // the scenario.
    if (BuiltinVariables().count(name) != 0 || IsFieldVariable(name)) return;
    if (user_variables_.count(std::string(name)) != 0) {
      return;
    }
    // An unset name is allowed only in a placeholder with a fallback, and only if it is a valid
    // user name. "${tip|0}" passes, while "${tip}" and "${a-b|0}" fail. Conditions never have a
    // fallback.
    if (!has_fallback || !IsUserName(name)) {
      Fail(path, "unknown variable \"" + std::string(name) + "\"");
    }
  }

  void CheckPlaceholders(const std::string& text, const std::string& path) const {
    const bool closed = ForEachPlaceholder(
        text, [&](std::string_view name, bool fallback) { CheckVariable(name, fallback, path); });
    // Placeholders before the unclosed one are checked first, so an unknown variable earlier in
    // the text is reported instead.
    if (!closed) Fail(path, "\"${\" without its \"}\"");
  }

  std::string source_;
  std::vector<PendingTarget> pending_targets_;
  // Texts that may hold placeholders, with their paths, gathered while parsing and checked at the
  // end of Run.
  std::vector<std::pair<std::string, std::string>> texts_;                // text, path
  std::vector<std::pair<std::string, std::string>> condition_variables_;  // name, path
  std::set<std::string> user_variables_;
};

// Reads the whole file as bytes, with no line-ending conversion.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw ScenarioError(path + ": cannot be read: " + std::strerror(errno));
  }
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

std::unique_ptr<Scenario> ParseScenario(std::string_view json, std::string source) {
  return Parser(std::move(source)).Run(json);
}

// A non-empty CLISITEF_SIM_SCENARIO wins, then clisitef-scenario.json in library_folder, then the
// built-in text. A named file that cannot be read throws instead of falling back, and a failed
// check for the file beside the library counts as absent.
std::unique_ptr<Scenario> LoadScenario(const std::string& library_folder) {
  const char* named = std::getenv("CLISITEF_SIM_SCENARIO");
  if (named != nullptr && *named != '\0') return ParseScenario(ReadFile(named), named);
  if (!library_folder.empty()) {
    const std::string beside =
        (std::filesystem::path(library_folder) / "clisitef-scenario.json").string();
    std::error_code error;
    if (std::filesystem::exists(beside, error)) return ParseScenario(ReadFile(beside), beside);
  }
  return ParseScenario(DefaultScenarioText(), "built-in default");
}

// Replaces each closed placeholder with its variable when that is set and non-empty, otherwise
// with the text after the first '|', otherwise with nothing. With value "12,50", "Total ${value}
// ${tip|0}" gives "Total 12,50 0", and an empty value with "${value|none}" gives "none".
std::string Expand(std::string_view text, const Variables& variables) {
  std::string out;
  std::size_t done = 0;
  for (std::size_t at = text.find("${"); at != std::string_view::npos; at = text.find("${", done)) {
    const std::size_t end = text.find('}', at + 2);
    // From an unclosed "${" on, the rest is copied unchanged by the append after the loop.
    if (end == std::string_view::npos) break;
    out.append(text.substr(done, at - done));
    const std::string_view inside = text.substr(at + 2, end - at - 2);
    const std::size_t bar = inside.find('|');
    const auto found = variables.find(inside.substr(0, bar));
    if (found != variables.end() && !found->second.empty()) {
      out += found->second;
    } else if (bar != std::string_view::npos) {
      out.append(inside.substr(bar + 1));
    }
    done = end + 1;
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace clisitef_sim
