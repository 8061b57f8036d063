// Fields the cashier types at the browser, through the running service and the built-in network:
// the number of instalments (505) of a credit sale and the original NSU (516) of a cancellation
// chosen in the administrative menu. A valid answer goes through; one the library refuses (too
// long) is asked again; "back" returns to the menu before; a cancel answered "Não" goes on with the
// field, one answered "Sim" ends the function with nothing confirmed or posted; an original
// payment named wrongly (a date that is no day, another amount, an unknown NSU) is refused by the
// library. An instalment count the library refused is asked of the cashier, never sent to it again
// unasked.
#include <deque>

#include "disruption_fixture.h"

namespace disruption {
namespace {

// What the cashier does at each prompt, in order. A field's answer is typed text, or "<back>" or
// "<cancel>"; menus take the option containing the given text (the first option once they run
// out); questions are answered in order ("Sim" once they run out).
struct TypedScript {
  std::deque<std::string> menus;
  std::deque<std::string> fields;
  std::deque<std::string> questions;
};

std::string CollectAnswer(const std::string& answer) {
  if (answer == "<back>") {
    return R"({"route":"/transaction","type":"collect","typed":"false","back_menu":"true","response":""})";
  }
  if (answer == "<cancel>") {
    return R"({"route":"/transaction","type":"collect","typed":"false","back_menu":"false","response":""})";
  }
  return R"({"route":"/transaction","type":"collect","typed":"true","response":")" + answer + "\"}";
}

template <typename T>
T Next(std::deque<T>& queue, T otherwise) {
  if (queue.empty()) return otherwise;
  T front = std::move(queue.front());
  queue.pop_front();
  return front;
}

// Plays `script` on `client` to the result; every message received. A field the script has no
// answer for fails the test (the service asked for more than the cashier expected) and cancels.
std::vector<std::string> Play(WebSocketTestClient& client, TypedScript script) {
  return ReadToResult(client, [&](const json::Object& message, const std::string& type) {
    if (type == "menu") return CashierAnswer(message, Next(script.menus, std::string()));
    if (type == "collect") {
      if (script.fields.empty()) ADD_FAILURE() << "a field nobody expected: " << message.ToString();
      return CollectAnswer(Next(script.fields, std::string("<cancel>")));
    }
    if (type == "question") {
      return R"({"route":"/transaction","type":"question","response":")" +
             Next(script.questions, std::string("Sim")) + "\"}";
    }
    return CashierAnswer(message, "");
  });
}

// The titles of the fields asked, in order.
std::vector<std::string> FieldsAsked(const std::vector<std::string>& messages) {
  std::vector<std::string> titles;
  for (const std::string& message : messages) {
    if (MessageType(message) != "collect") continue;
    if (const auto object = json::ParseObject(message)) titles.push_back(Member(*object, "title"));
  }
  return titles;
}

class TypedPrompts : public ServiceFixture, public ::testing::Test {
 protected:
  TypedPrompts() { StartService(); }

  // A credit sale of 12,50 and the NSU of its payment.
  std::string PaidNsu() {
    const std::string result = Sale();
    const auto object = json::ParseObject(result);
    const json::Value* data = object ? object->Find("transaction_data") : nullptr;
    const json::Array* entries = data != nullptr ? data->AsArray() : nullptr;
    if (entries == nullptr || entries->Size() != 1 || (*entries)[0].AsObject() == nullptr) {
      ADD_FAILURE() << "no payment: " << result;
      return "";
    }
    return Member(*(*entries)[0].AsObject(), "nsu_code");
  }
};

constexpr char kInstalments[] = "Numero de parcelas";
constexpr char kNsu[] = "NSU da transacao original";

TEST_F(TypedPrompts, InstalmentsTypedAtTheBrowser) {
  const struct {
    const char* what;
    const char* preset;  // the request's "number_of_installments"; "": none
    TypedScript script;
    std::vector<std::string> asked;
    const char* instalments;  // posted; nullptr: the sale was not made
  } cases[] = {
      {"valid", "", {{}, {"02"}, {}}, {kInstalments}, "2"},
      {"too long, asked again", "", {{}, {"123", "04"}, {}}, {kInstalments, kInstalments}, "4"},
      // A count in the request that the library cannot take ends with the cashier's.
      {"the request's count refused, then asked", "120", {{}, {"06"}, {}}, {kInstalments}, "6"},
      // The engine chooses the instalment plan itself: back there, it chooses it again.
      {"back to the menu, asked again",
       "",
       {{}, {"<back>", "07"}, {}},
       {kInstalments, kInstalments},
       "7"},
      {"cancel answered Não goes on",
       "",
       {{}, {"<cancel>", "05"}, {"Não"}},
       {kInstalments, kInstalments},
       "5"},
      {"cancel answered Sim", "", {{}, {"<cancel>"}, {"Sim"}}, {kInstalments}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t journal_before = JournalText().size();
    const size_t posted_before = PostedEntries(back_end_).size();
    std::string session;
    auto client = Cashier(session);
    // Without "number_of_installments", the library's question reaches the cashier.
    const std::string preset =
        *c.preset != '\0' ? std::string(R"(,"number_of_installments":)") + c.preset : "";
    client->SendText(R"({"route":"/transaction","type":"transaction","session_uuid":")" + session +
                     R"(","operation":"3","payer_name":"Maria","sale_id":15,)"
                     R"("transaction_value":"12,50")" +
                     preset + "}");
    const std::vector<std::string> messages = Play(*client, c.script);
    AwaitOperationEnd(*client);
    EXPECT_EQ(FieldsAsked(messages), c.asked) << Joined(messages);
    const JournalTally tally = TallyJournal(JournalText().substr(journal_before));
    const std::vector<json::Object> posted = PostedEntries(back_end_);
    if (c.instalments != nullptr) {
      EXPECT_NE(messages.back().find(R"("status":"approved")"), std::string::npos)
          << Joined(messages);
      EXPECT_EQ(tally.confirmed, 1) << tally;
      ASSERT_EQ(posted.size(), posted_before + 1);
      EXPECT_EQ(Member(posted.back(), "operation"), "credit");
      EXPECT_EQ(Member(posted.back(), "number_of_installments"), c.instalments) << Joined(messages);
    } else {
      EXPECT_NE(messages.back().find(R"("status":"canceled")"), std::string::npos)
          << Joined(messages);
      EXPECT_EQ(tally.approved + tally.confirmed, 0) << tally;
      EXPECT_EQ(posted.size(), posted_before);
    }
    EXPECT_EQ(tally.undone + tally.left_open + tally.stray, 0) << tally;
    EXPECT_TRUE(BackupFiles().empty());
  }
}

TEST_F(TypedPrompts, OriginalNsuTypedAtTheBrowser) {
  const std::string value = "12,50";
  const std::string date = "01122026";
  struct Case {
    const char* what;
    // `nsu` stands for the NSU of a payment made just before.
    std::vector<std::string> fields;
    std::vector<std::string> menus;
    std::vector<std::string> questions;
    std::vector<std::string> asked;
    const char* outcome;  // "approved", "canceled", or "refused" by the library's check
  };
  const std::vector<std::string> original = {value, date, "nsu"};
  const std::vector<std::string> asked = {"Valor da transacao original",
                                          "Data da transacao original (DDMMAAAA)", kNsu};
  auto then = [](std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  };
  const Case cases[] = {
      {"valid", original, {"Cancelamento de transacao", "Credito"}, {}, asked, "approved"},
      {"too long, asked again",
       {value, date, "1234567890123", "nsu"},
       {"Cancelamento de transacao", "Credito"},
       {},
       then(asked, {kNsu}),
       "approved"},
      {"back to the menu, then again",
       {value, date, "<back>", value, date, "nsu"},
       {"Cancelamento de transacao", "Credito", "Credito"},
       {},
       then(asked, asked),
       "approved"},
      {"cancel answered Não goes on",
       {value, date, "<cancel>", "nsu"},
       {"Cancelamento de transacao", "Credito"},
       {"Não"},
       then(asked, {kNsu}),
       "approved"},
      {"cancel answered Sim",
       {value, date, "<cancel>"},
       {"Cancelamento de transacao", "Credito"},
       {"Sim"},
       asked,
       "canceled"},
      // What the library refuses, as the host would: the original payment named wrongly.
      {"a date that is no day",
       {value, "30022026", "nsu"},
       {"Cancelamento de transacao", "Credito"},
       {},
       asked,
       "refused"},
      {"an amount other than the payment's",
       {"12,49", date, "nsu"},
       {"Cancelamento de transacao", "Credito"},
       {},
       asked,
       "refused"},
      {"the NSU of no payment",
       {value, date, "999999"},
       {"Cancelamento de transacao", "Credito"},
       {},
       asked,
       "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string nsu = PaidNsu();
    ASSERT_FALSE(nsu.empty());
    TypedScript script;
    for (const std::string& field : c.fields) script.fields.push_back(field == "nsu" ? nsu : field);
    script.menus.assign(c.menus.begin(), c.menus.end());
    script.questions.assign(c.questions.begin(), c.questions.end());
    const size_t journal_before = JournalText().size();
    const size_t posted_before = PostedEntries(back_end_).size();
    std::string session;
    auto client = Cashier(session);
    client->SendText(PaymentRequest(session, "110", "12,50"));
    const std::vector<std::string> messages = Play(*client, script);
    AwaitOperationEnd(*client);
    EXPECT_EQ(FieldsAsked(messages), c.asked) << Joined(messages);
    const std::string journal = JournalText().substr(journal_before);
    const JournalTally tally = TallyJournal(journal);
    const std::vector<json::Object> posted = PostedEntries(back_end_);
    const std::string outcome = c.outcome;
    // The library's refusal is a final code the cashier is shown, and so a cancelled function.
    const std::string status = outcome == "refused" ? "canceled" : outcome;
    EXPECT_NE(messages.back().find(R"("status":")" + status + "\""), std::string::npos)
        << Joined(messages);
    EXPECT_EQ(journal.find("# reversal refused") != std::string::npos, outcome == "refused")
        << journal;
    const bool reversed = outcome == "approved";
    if (reversed) {
      EXPECT_EQ(tally.confirmed, 1) << tally;
      ASSERT_EQ(posted.size(), posted_before + 1);
      EXPECT_EQ(Member(posted.back(), "operation"), "cancellation");
    } else {
      EXPECT_EQ(tally.approved + tally.confirmed, 0) << tally;
      EXPECT_EQ(posted.size(), posted_before);
    }
    EXPECT_EQ(tally.undone + tally.left_open + tally.stray, 0) << tally;
    EXPECT_TRUE(BackupFiles().empty());
  }
}

}  // namespace
}  // namespace disruption
