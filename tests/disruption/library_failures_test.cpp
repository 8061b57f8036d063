// The library's failures through the running service: a function that does not start, and final
// codes other than an approval during the host's answer, even after the fields and receipts of an
// approval came back. Each ends in a failure the browser sees, with no backup, no post and no
// confirmation, and the next sale is approved. And a cancellation that names its payment wrongly,
// which the library refuses.
#include "disruption_fixture.h"

namespace disruption {
namespace {

// The approval's fields, as the host sends them before its final code.
constexpr char kFields[] = R"({"fields": {"100": "0200", "101": "CREDITO", "105": "20261201100000",
    "121": "VIA CLIENTE", "122": "VIA LOJA", "133": "000901", "134": "000901", "135": "654321"}})";

// Function 3 approves; each other function fails its own way.
std::string Scenario() {
  const std::string wait = R"({"command": 3, "text": "Aguarde, em processamento"},
      {"command": 23, "polls": 2})";
  const auto failing = [&](int code, bool after_fields) {
    return R"({"steps": [)" + wait + "," + (after_fields ? std::string(kFields) + "," : "") +
           R"({"final": )" + std::to_string(code) + "}]}";
  };
  return R"({"functions": {
      "3": {"steps": [)" +
         wait + "," + kFields + R"(, {"final": 0}]},
      "901": {"start": -1},
      "902": {"start": -5},
      "903": )" +
         failing(-5, false) + R"(,
      "904": )" +
         failing(-6, false) + R"(,
      "905": )" +
         failing(-40, false) + R"(,
      "906": )" +
         failing(5, false) + R"(,
      "907": )" +
         failing(-5, true) + "}}";
}

class LibraryFailures : public ServiceFixture, public ::testing::Test {
 protected:
  LibraryFailures() { StartService(Scenario()); }
};

TEST_F(LibraryFailures, EachEndsInAFailureAndTheNextSaleIsApproved) {
  const struct {
    const char* function;
    const char* what;
  } cases[] = {
      {"901", "the start answers -1"},
      {"902", "the start answers -5"},
      {"903", "-5 during the host's answer"},
      {"904", "-6 during the host's answer"},
      {"905", "-40 during the host's answer"},
      {"906", "5 (refused) during the host's answer"},
      {"907", "-5 after the fields and receipts of an approval"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t journal_before = JournalText().size();
    const size_t posted_before = back_end_.Requests().size();
    std::string session;
    auto client = Cashier(session);
    client->SendText(PaymentRequest(session, c.function, "12,50"));
    const std::vector<std::string> messages =
        AnswerPrompts(*client, {"result", "error"}, std::chrono::seconds(60));
    const std::vector<std::string> after = RepliesBeforeMarker(*client);

    // A failure result, and nothing after it.
    const std::string& last = messages.back();
    EXPECT_TRUE(last.rfind(R"({"type":"result","status":"canceled")", 0) == 0 ||
                last.rfind(R"({"type":"result","status":"unauthorized")", 0) == 0)
        << Joined(messages);
    EXPECT_EQ(Joined(messages).find(R"("status":"approved")"), std::string::npos)
        << Joined(messages);
    EXPECT_EQ(after, std::vector<std::string>{});
    const JournalTally tally = TallyJournal(JournalText().substr(journal_before));
    EXPECT_EQ(tally.confirmed + tally.left_open + tally.stray, 0) << tally;
    EXPECT_EQ(back_end_.Requests().size(), posted_before);
    EXPECT_TRUE(BackupFiles().empty());

    const std::string next = Sale();
    EXPECT_NE(next.find(R"("status":"approved")"), std::string::npos) << next;
  }
}

}  // namespace
}  // namespace disruption

namespace disruption {
namespace {

class PayThenCancel : public ServiceFixture, public ::testing::Test {
 protected:
  PayThenCancel() { StartService(); }
};

// The built-in network reverses only a confirmed payment, named by its NSU, date and value: a
// cancellation that names it wrongly is refused by the library and reported as not made, with
// nothing posted or confirmed; the right one goes through once.
TEST_F(PayThenCancel, AWrongAmountDateOrNsuIsRefusedByTheLibrary) {
  ASSERT_NE(Sale().find(R"("nsu_code":"000001")"), std::string::npos);
  const struct {
    const char* what;
    const char* nsu;
    const char* date;
    const char* value;
    bool approved;
  } cases[] = {
      {"a wrong amount", "000001", "2026-12-01", "12,49", false},
      {"an unknown NSU", "000999", "2026-12-01", "12,50", false},
      {"the right payment", "000001", "2026-12-01", "12,50", true},
      {"the same payment again", "000001", "2026-12-01", "12,50", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t journal_before = JournalText().size();
    const size_t posted_before = back_end_.Requests().size();
    std::string session;
    auto client = Cashier(session);
    client->SendText(R"({"route":"/transaction","type":"cancellation","session_uuid":")" + session +
                     R"(","operation":"200","cancellation_nsu":")" + c.nsu +
                     R"(","transaction_date":")" + c.date + R"(","transaction_value":")" + c.value +
                     R"(","sale_id":15})");
    const std::vector<std::string> messages =
        AnswerPrompts(*client, {"result", "error"}, std::chrono::seconds(60));
    AwaitOperationEnd(*client);
    const std::string journal = JournalText().substr(journal_before);
    const JournalTally tally = TallyJournal(journal);
    EXPECT_EQ(messages.back().find(R"("status":"approved")") != std::string::npos, c.approved)
        << Joined(messages);
    EXPECT_EQ(tally.confirmed, c.approved ? 1 : 0) << tally;
    EXPECT_EQ(back_end_.Requests().size(), posted_before + (c.approved ? 1 : 0));
    EXPECT_EQ(journal.find("# reversal refused") != std::string::npos, !c.approved) << journal;
    EXPECT_TRUE(BackupFiles().empty());
  }
}

}  // namespace
}  // namespace disruption
