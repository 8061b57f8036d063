// Every function the library runs, through the running service: what the browser and the back end
// are told is what the library did (a payment, a reversal, a reprint or nothing that moved money),
// whatever the request's type and function code, and the library confirms exactly what moved
// money.
#include <map>

#include "disruption_fixture.h"

namespace disruption {
namespace {

// The answers of a cashier who knows what the function needs: menu options chosen in order (the
// first option once they run out), and fields answered by a piece of their prompt ("03" when none
// matches).
struct CashierScript {
  std::vector<std::string> menu_choices;
  std::map<std::string, std::string> fields;
};

// The answers naming the original payment of a reversal typed by the cashier: one of the
// payments of 10,00 the table made before (the library reverses a confirmed payment once).
std::map<std::string, std::string> OriginalPayment(const std::string& nsu) {
  return {
      {"Valor da transacao original", "10,00"},
      {"Data da transacao original", "01122026"},
      {"NSU da transacao original", nsu},
  };
}

std::vector<std::string> Answer(WebSocketTestClient& client, CashierScript script) {
  return ReadToResult(client, [&](const json::Object& message, const std::string& type) {
    if (type == "menu") {
      std::string choice;
      if (!script.menu_choices.empty()) {
        choice = script.menu_choices.front();
        script.menu_choices.erase(script.menu_choices.begin());
      }
      return CashierAnswer(message, choice);
    }
    if (type == "collect") {
      std::string typed = "03";
      const std::string prompt = Member(message, "title");
      for (const auto& [piece, answer] : script.fields) {
        if (prompt.find(piece) != std::string::npos) typed = answer;
      }
      return R"({"route":"/transaction","type":"collect","typed":"true","response":")" + typed +
             "\"}";
    }
    return CashierAnswer(message, "");
  });
}

// What one entry of a result says it was: its first "operation" (a reversal names itself first,
// then the kind of payment it reverses) and its value ("" for a reprint, which has none).
std::string KindOf(const std::string& entry_text) {
  const std::string key = R"("operation":")";
  const size_t at = entry_text.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  return entry_text.substr(start, entry_text.find('"', start) - start);
}

std::string Kinds(const json::Object& result) {
  const json::Value* data = result.Find("transaction_data");
  const json::Array* entries = data != nullptr ? data->AsArray() : nullptr;
  if (entries == nullptr) return "no transaction_data";
  std::string kinds;
  for (const json::Value& entry : *entries) {
    const json::Object* object = entry.AsObject();
    if (object == nullptr) continue;
    if (!kinds.empty()) kinds += ", ";
    kinds += KindOf(object->ToString());
    if (object->Find("transaction_value") != nullptr) {
      kinds += " " + object->Find("transaction_value")->ToString();
    }
  }
  return kinds;
}

class OperationKind : public ServiceFixture, public ::testing::Test {
 protected:
  OperationKind() { StartService(); }
};

TEST_F(OperationKind, TheBrowserAndTheBackEndAreToldWhatTheLibraryDid) {
  std::string session;
  auto client = Cashier(session);
  const auto request = [&](const std::string& type, const std::string& function,
                           const std::string& extra = "") {
    return R"({"route":"/transaction","session_uuid":")" + session + R"(","type":")" + type +
           R"(","operation":")" + function + R"(","payer_name":"Maria","sale_id":15,)" +
           R"("transaction_value":"10,00")" + extra + "}";
  };
  const std::string original =
      R"(,"cancellation_nsu":"000001","transaction_date":"2026-12-01 10:00:00")";
  const struct {
    const char* what;
    std::string request;
    CashierScript cashier;
    std::string kinds;  // what the browser and the back end are told, entry by entry
    int confirmed;      // confirmations in the library's journal
  } cases[] = {
      {"a credit sale", request("transaction", "3"), {{"A Vista"}, {}}, "credit 10", 1},
      {"a debit sale", request("transaction", "2"), {}, "debit 10", 1},
      {"a Pix sale", request("transaction", "122"), {}, "pix 10", 1},
      {"a cancellation",
       request("cancellation", "200", original),
       {{"Credito"}, {}},
       "cancellation 10",
       1},
      {"a reprint", request("reprint", "113"), {}, "reprint", 0},
      {"a communication test from the administrative menu",
       request("transaction", "110"),
       {{"Teste de comunicacao"}, {}},
       "",
       0},
      {"a cancellation from the administrative menu",
       request("transaction", "110"),
       {{"Cancelamento de transacao", "Cancelamento de Credito"}, OriginalPayment("000002")},
       "cancellation 10",
       1},
      {"a reprint from the administrative menu",
       request("transaction", "110"),
       {{"Reimpressao", "Ultimo"}, {}},
       "reprint",
       0},
      {"an activation test", request("transaction", "111"), {}, "", 0},
      // The request's type does not bind what the library runs: its function code does.
      {"a sale request running a cancellation",
       request("transaction", "200"),
       {{"Cancelamento de Credito"}, OriginalPayment("000003")},
       "cancellation 10",
       1},
      {"a cancellation request running a sale",
       request("cancellation", "3", original),
       {{"A Vista"}, {}},
       "credit 10",
       1},
      {"a reprint request running a sale",
       request("reprint", "3"),
       {{"A Vista"}, {}},
       "credit 1",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t journal_before = JournalText().size();
    const size_t posted_before = back_end_.Requests().size();
    client->SendText(c.request);
    const std::vector<std::string> messages = Answer(*client, c.cashier);
    AwaitOperationEnd(*client);

    const auto result = json::ParseObject(messages.back());
    ASSERT_TRUE(result) << Joined(messages);
    EXPECT_EQ(Member(*result, "status"), "approved") << Joined(messages);
    EXPECT_EQ(Kinds(*result), c.kinds) << messages.back();
    const JournalTally tally = TallyJournal(JournalText().substr(journal_before));
    EXPECT_EQ(tally.confirmed, c.confirmed) << tally;
    EXPECT_EQ(tally.undone + tally.left_open + tally.stray, 0) << tally;
    // Whatever moved money or reprinted a receipt is posted, once; nothing else is.
    std::vector<MockRequest> posted = back_end_.Requests();
    if (!c.kinds.empty()) posted = back_end_.WaitForRequests(posted_before + 1);
    EXPECT_EQ(posted.size(), posted_before + (c.kinds.empty() ? 0 : 1));
    if (!c.kinds.empty() && posted.size() > posted_before) {
      const auto body = json::ParseObject(posted.back().body);
      ASSERT_TRUE(body) << posted.back().body;
      EXPECT_EQ(Kinds(*body), c.kinds) << posted.back().body;
    }
    EXPECT_TRUE(BackupFiles().empty());
  }
}

}  // namespace
}  // namespace disruption

namespace disruption {
namespace {

class RefundKind : public ServiceFixture, public ::testing::Test {};

// A network whose cancellation asks nothing of the original payment but answers with the refund
// field (110): requested as a sale, it is reported and posted as the cancellation it was.
TEST_F(RefundKind, ARefundIsReportedAsACancellationWhateverTheRequest) {
  StartService(R"({"functions": {"200": {"steps": [
      {"command": 3, "text": "Estorno"},
      {"fields": {"100": "0200", "101": "CREDITO", "105": "20261201100000", "110": "1",
                  "121": "VIA CLIENTE", "122": "VIA LOJA", "133": "000811", "134": "000811",
                  "135": "654321"}},
      {"final": 0}]}}})");
  std::string session;
  auto client = Cashier(session);
  client->SendText(PaymentRequest(session, "200", "10,00"));
  const std::vector<std::string> messages = AnswerPrompts(*client, {"result", "error"});
  AwaitOperationEnd(*client);
  const auto result = json::ParseObject(messages.back());
  ASSERT_TRUE(result) << Joined(messages);
  EXPECT_EQ(Member(*result, "status"), "approved") << Joined(messages);
  EXPECT_EQ(Kinds(*result), "cancellation 10") << messages.back();
  const std::vector<MockRequest> posted = back_end_.WaitForRequests(1);
  ASSERT_EQ(posted.size(), 1u);
  const auto body = json::ParseObject(posted[0].body);
  ASSERT_TRUE(body) << posted[0].body;
  EXPECT_EQ(Kinds(*body), "cancellation 10") << posted[0].body;
  EXPECT_EQ(Tally().confirmed, 1) << Tally();
  EXPECT_TRUE(BackupFiles().empty());
}

}  // namespace
}  // namespace disruption
