#include "cashier.h"

#include <regex>
#include <sstream>
#include <stdexcept>

#include "json.h"

std::string PaymentRequest(const std::string& session, const std::string& operation,
                           const std::string& value, int sale_id) {
  // The operation, value and session go in as JSON strings, while sale_id is written as a bare
  // number.
  return R"({"route":"/transaction","type":"transaction","session_uuid":")" + session +
         R"(","operation":")" + operation + R"(","payer_name":"Maria","sale_id":)" +
         std::to_string(sale_id) + R"(,"transaction_value":")" + value +
         R"(","number_of_installments":3})";
}

std::string VersionRequest() {
  return R"({"route":"/version","type":"version","category":"service_exe"})";
}

std::string MessageType(const std::string& message) {
  const auto object = json::ParseObject(message);
  const json::Value* type = object ? object->Find("type") : nullptr;
  return type != nullptr ? type->Text() : "";
}

std::string CashierAnswer(const json::Object& message, const std::string& menu_choice) {
  const json::Value* type = message.Find("type");
  const std::string kind = type != nullptr ? type->Text() : "";
  if (kind == "menu") {
    // Defaults to the first option. The loop does not break, so when several options contain
    // `menu_choice` the last one wins: options "1:Credito" and "2:Debito" with choice "Deb" give
    // "2:Debito".
    const json::Array& options = *message.Find("options")->AsArray();
    std::string chosen = options.Size() > 0 ? options[0].Text() : "";
    for (const auto& option : options) {
      if (!menu_choice.empty() && option.Text().find(menu_choice) != std::string::npos) {
        chosen = option.Text();
      }
    }
    return R"({"route":"/transaction","type":"menu","response":")" + chosen + "\"}";
  }
  if (kind == "collect") {
    return R"({"route":"/transaction","type":"collect","typed":"true","response":"03"})";
  }
  if (kind == "question") return R"({"route":"/transaction","type":"question","response":"Sim"})";
  if (kind == "confirmation") return R"({"route":"/transaction","type":"confirmation"})";
  return "";
}

std::vector<std::string> AnswerPrompts(WebSocketTestClient& client,
                                       const std::set<std::string>& last,
                                       std::chrono::milliseconds timeout, size_t limit) {
  std::vector<std::string> messages;
  for (;;) {
    messages.push_back(client.ReadText(timeout));
    const auto message = json::ParseObject(messages.back());
    if (!message) throw std::runtime_error("not a JSON object: " + messages.back());
    const std::string type = MessageType(messages.back());
    // The limit is checked after the message is stored. With limit 3, the third message is
    // returned unanswered whatever its type, which is how a cashier leaving mid-prompt is
    // simulated.
    if (last.contains(type) || messages.size() == limit) return messages;
    // Messages that ask for nothing (an empty answer) are read past without a reply.
    if (const std::string answer = CashierAnswer(*message, ""); !answer.empty()) {
      client.SendText(answer);
    }
  }
}

void AwaitOperationEnd(WebSocketTestClient& client) {
  client.SendText(VersionRequest());
  AnswerPrompts(client, {"version"});
}

JournalTally TallyJournal(const std::string& journal) {
  // Captures the return value printed after ") = " on a continue call. 10000 means the dialogue
  // goes on, so only other values end it.
  static const std::regex final_code(R"(Continua=-?\d+\) = (-?\d+))");
  static const std::regex reprint_field(R"(TipoCampo=5[678] )");
  static const std::regex receipt_field(R"(TipoCampo=12[12] )");
  static const std::regex transaction_field(R"(TipoCampo=13[345] )");
  JournalTally tally;
  bool open = false;
  bool in_dialogue = false;
  bool reprint = false;
  bool receipt = false;
  bool transaction = false;
  std::istringstream lines(journal);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("IniciaFuncaoSiTefInterativo(", 0) == 0) {
      ++tally.started;
      // A new start closes the previous transaction. An approved one never finalised counts as
      // left open, and a dialogue still at 10000 counts as abandoned.
      if (open) ++tally.left_open;
      if (in_dialogue) ++tally.abandoned;
      open = false;
      reprint = false;
      receipt = false;
      transaction = false;
      in_dialogue = line.ends_with(" = 10000");
    } else if (line.rfind("ContinuaFuncaoSiTefInterativo(", 0) == 0) {
      std::smatch match;
      if (std::regex_search(line, match, reprint_field)) reprint = true;
      if (std::regex_search(line, match, receipt_field)) receipt = true;
      if (std::regex_search(line, match, transaction_field)) transaction = true;
      // Any final code other than 10000 ends the dialogue, but only 0 counts as approved.
      if (std::regex_search(line, match, final_code) && match[1] != "10000") {
        in_dialogue = false;
        if (match[1] == "0") {
          ++tally.approved;
          // An approval needs finalising only if a receipt or NSU/authorisation field was seen and
          // no reprint field. Fields 121 and 56 in one dialogue leave it not open.
          open = (receipt || transaction) && !reprint;
        }
      }
    } else if (line.rfind("FinalizaTransacaoSiTefInterativo(", 0) == 0) {
      // Finalising with nothing open counts as stray. Otherwise "(Confirma=1" means confirmed and
      // anything else means undone.
      if (!open) {
        ++tally.stray;
      } else if (line.find("(Confirma=1") != std::string::npos) {
        ++tally.confirmed;
      } else {
        ++tally.undone;
      }
      open = false;
    }
  }
  // The end of the journal is treated like one more start call.
  if (open) ++tally.left_open;
  if (in_dialogue) ++tally.abandoned;
  return tally;
}

std::ostream& operator<<(std::ostream& out, const JournalTally& tally) {
  return out << "started " << tally.started << ", approved " << tally.approved << ", confirmed "
             << tally.confirmed << ", undone " << tally.undone << ", left open " << tally.left_open
             << ", finished twice " << tally.stray << ", dialogues abandoned " << tally.abandoned;
}
