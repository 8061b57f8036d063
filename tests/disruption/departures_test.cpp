// Deliberate choices of the money path, pinned through the running service: a cancel that comes
// once the library has confirmed does not unmake the payment, and no cancel is offered while the
// pinpad asks for the card to be taken out. And a library that does not obey or takes its time: one
// that approves in spite of the interrupt, one that blocks in each call while another connection
// asks, the cashier cancels and the browser closes.
#include "disruption_fixture.h"

namespace disruption {
namespace {

// The fields of an approved transaction of 12,50, `extra` (members ending with ", ") first.
std::string Approved(const std::string& extra) {
  return R"({"fields": {)" + extra + R"("100": "0200", "101": "CREDITO", "105": "20261201100000",
      "121": "VIA CLIENTE\nVALOR: R$ 12,50", "122": "VIA LOJA\nVALOR: R$ 12,50",
      "133": "000777", "134": "000777", "135": "654321", "2021": "411111******1111"}},
      {"final": 0})";
}

// Function 3: a card wait whose command 23 step has `wait` (its members), then an approval.
std::string CardWaitScenario(const std::string& wait) {
  return R"({"functions": {"3": {"steps": [
      {"command": 3, "text": "Insira ou passe o cartao"},
      {"command": 23, )" +
         wait + "},\n" + Approved("") + "]}}}";
}

// A sale of 12,50 on `client` whose cashier cancels at the card wait: every message to its end.
std::vector<std::string> SaleCancelledAtTheCardWait(WebSocketTestClient& client,
                                                    const std::string& session) {
  client.SendText(PaymentRequest(session, "3", "12,50"));
  std::vector<std::string> messages = AnswerPrompts(client, {"can_cancel"});
  client.SendText(R"({"route":"/transaction/cancel","type":"cancellation"})");
  for (const std::string& message : AnswerPrompts(client, {"result", "error"})) {
    messages.push_back(message);
  }
  AwaitOperationEnd(client);
  return messages;
}

class Departures : public ServiceFixture, public ::testing::Test {};

// A refund the library confirmed has the operator acknowledge it ("Favor reter o Cupom"); a cancel
// sent then comes too late: the money moved, so the result is approved and posted.
TEST_F(Departures, ACancelAfterTheLibraryConfirmedIsReportedApprovedAndPosted) {
  StartService(R"({"functions": {"200": {"steps": [
      {"command": 3, "text": "Cancelamento"}, {"command": 23, "polls": 2},
      )" + Approved(R"("110": "1", )") +
               "]}}}");
  std::string session;
  auto client = Cashier(session);
  client->SendText(CancellationRequest(session));
  std::vector<std::string> messages;
  bool cancelled_late = false;
  for (;;) {
    messages.push_back(client->ReadText(std::chrono::seconds(60)));
    const std::string type = MessageType(messages.back());
    if (type == "result" || type == "error") break;
    if (type == "confirmation" && messages.back().find("Favor reter") != std::string::npos) {
      client->SendText(R"({"route":"/transaction/cancel","type":"cancellation"})");
      cancelled_late = true;
    }
    if (const auto message = json::ParseObject(messages.back())) {
      if (const std::string answer = CashierAnswer(*message, ""); !answer.empty()) {
        client->SendText(answer);
      }
    }
  }
  AwaitOperationEnd(*client);
  ASSERT_TRUE(cancelled_late) << Joined(messages);
  EXPECT_NE(messages.back().find(R"("status":"approved")"), std::string::npos) << Joined(messages);
  const std::vector<json::Object> posted = PostedEntries(back_end_);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(Member(posted[0], "nsu_code"), "000777");
  const JournalTally tally = Tally();
  EXPECT_EQ(tally.confirmed, 1) << tally;
  EXPECT_EQ(tally.undone + tally.stray, 0) << tally;
  EXPECT_TRUE(BackupFiles().empty());
}

// The browser may cancel a card wait, but not the one while the card is being taken out: the
// transaction is already decided by then.
TEST_F(Departures, NoCancelIsOfferedWhileTheCardIsTakenOut) {
  StartService(R"({"functions": {
      "3": {"steps": [{"command": 3, "text": "Insira ou passe o cartao"},
                      {"command": 23, "polls": 3}, )" +
               Approved("") + R"(]},
      "2": {"steps": [{"command": 3, "text": "Retire o cartao da leitora"},
                      {"command": 23, "polls": 3}, )" +
               Approved("") + "]}}}");
  const struct {
    const char* function;
    bool offered;
  } cases[] = {{"3", true}, {"2", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    std::string session;
    auto client = Cashier(session);
    client->SendText(PaymentRequest(session, c.function, "12,50"));
    const std::vector<std::string> messages = AnswerPrompts(*client, {"result", "error"});
    AwaitOperationEnd(*client);
    EXPECT_NE(messages.back().find(R"("status":"approved")"), std::string::npos)
        << Joined(messages);
    const bool offered = std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
      return MessageType(m) == "can_cancel";
    });
    EXPECT_EQ(offered, c.offered) << Joined(messages);
  }
}

}  // namespace
}  // namespace disruption

namespace disruption {
namespace {

// A library that approves in spite of the interrupt (the host had already answered): the payment
// is one approved result, posted and confirmed once, never "canceled".
TEST_F(Departures, ALibraryThatApprovesAfterTheInterruptIsOnePayment) {
  StartService(CardWaitScenario(R"("polls": 20, "interruptible": false)"));
  std::string session;
  auto client = Cashier(session);
  const std::vector<std::string> messages = SaleCancelledAtTheCardWait(*client, session);
  EXPECT_NE(messages.back().find(R"("status":"approved")"), std::string::npos) << Joined(messages);
  EXPECT_EQ(Joined(messages).find(R"("status":"canceled")"), std::string::npos);
  const JournalTally tally = Tally();
  EXPECT_NE(JournalText().find("Continua=-1)"), std::string::npos);  // the interrupt was sent
  EXPECT_EQ(tally.confirmed, 1) << tally;
  EXPECT_EQ(tally.undone + tally.stray + tally.left_open, 0) << tally;
  const std::vector<json::Object> posted = PostedEntries(back_end_);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(Member(posted[0], "nsu_code"), "000777");
  EXPECT_TRUE(BackupFiles().empty());
}

}  // namespace
}  // namespace disruption

namespace disruption {
namespace {

// A library whose card wait blocks in each call (a slow pinpad): meanwhile another connection's
// pinpad query is refused silently, and the cashier's browser closes; the engine is not frozen by
// either: the function is interrupted, nothing is confirmed or posted, and the next sale goes on.
TEST_F(Departures, ABlockingLibraryMeetsAnotherConnectionAndAClosedBrowser) {
  StartService(CardWaitScenario(R"("polls": 4, "delay": 700)"));
  std::string session;
  auto cashier = Cashier(session);
  cashier->SendText(PaymentRequest(session, "3", "12,50"));
  AnswerPrompts(*cashier, {"can_cancel"});
  std::string other_session;
  auto other = Cashier(other_session);
  other->SendText(R"({"route":"/pinpad/status","type":"status","session_uuid":")" + other_session +
                  "\"}");
  EXPECT_EQ(RepliesBeforeMarker(*other), std::vector<std::string>{});
  cashier->Abort();
  ASSERT_TRUE(EngineFree());
  const JournalTally tally = Tally();
  EXPECT_EQ(tally.confirmed + tally.left_open + tally.stray, 0) << tally;
  EXPECT_TRUE(PostedEntries(back_end_).empty());
  EXPECT_TRUE(BackupFiles().empty());
  EXPECT_NE(Sale().find(R"("status":"approved")"), std::string::npos);
}

}  // namespace
}  // namespace disruption

namespace disruption {
namespace {

// The cashier cancels while the library blocks in its card wait: the interrupt goes with the next
// call, and the function ends cancelled with nothing confirmed or posted.
TEST_F(Departures, ACancelDuringABlockingCallEndsTheFunction) {
  StartService(CardWaitScenario(R"("polls": 6, "delay": 700)"));
  std::string session;
  auto client = Cashier(session);
  const std::vector<std::string> messages = SaleCancelledAtTheCardWait(*client, session);
  EXPECT_NE(messages.back().find(R"("status":"canceled")"), std::string::npos) << Joined(messages);
  EXPECT_NE(JournalText().find("Continua=-1)"), std::string::npos);
  const JournalTally tally = Tally();
  EXPECT_EQ(tally.approved + tally.confirmed + tally.left_open + tally.stray, 0) << tally;
  EXPECT_TRUE(PostedEntries(back_end_).empty());
  EXPECT_TRUE(BackupFiles().empty());
  EXPECT_NE(Sale().find(R"("status":"approved")"), std::string::npos);
}

}  // namespace
}  // namespace disruption
