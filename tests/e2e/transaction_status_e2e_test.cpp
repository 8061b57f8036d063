// A page reloaded in the middle of a sale asks how its sale ended: whether an operation of the sale
// runs now, and the results of the sale's operations that ended, newest first.
#include <gtest/gtest.h>

#include "cashier.h"
#include "mock_back_end.h"
#include "running_service.h"
#include "session_tokens.h"

namespace {

std::string StatusRequest(const std::string& session) {
  return R"({"route":"/transaction/status","type":"status","session_uuid":")" + session + "\"}";
}

std::string Status(int sale, bool running, const std::vector<std::string>& results) {
  std::string text = R"({"type":"transaction_status","sale_id":)" + std::to_string(sale) +
                     R"(,"running":)" + (running ? "true" : "false") + R"(,"results":[)";
  for (size_t i = 0; i < results.size(); ++i) text += (i > 0 ? "," : "") + results[i];
  return text + "]}";
}

std::string SessionOfSale(WebSocketTestClient& client, int sale, const MockBackEnd& back_end) {
  json::Object claims = SessionClaims(back_end.BaseUrl() + "/api");
  claims.Remove("sale_id");
  claims.Add("sale_id", sale);
  return OpenSession(client, SessionToken(claims));
}

TEST(TransactionStatus, AReloadedPageLearnsHowItsSaleEnded) {
  RunningService service;
  MockBackEnd back_end;
  back_end.Script({201, "Created", R"({"data":4711})"});
  auto cashier = service.Connect();
  const std::string session = SessionOfSale(*cashier, 15, back_end);
  EXPECT_EQ(service.Exchange(R"({"route":"/transaction/status","type":"status"})").at(0),
            R"({"type":"error","message":"Campo session_uuid nao encontrado."})");

  // An approved payment.
  cashier->SendText(PaymentRequest(session, "3", "12,50"));
  const std::string approved = AnswerPrompts(*cashier, {"result", "error"}).back();
  ASSERT_NE(approved.find(R"("status":"approved")"), std::string::npos) << approved;
  AwaitOperationEnd(*cashier);

  // The page reloads: a new connection and a new session of the same sale.
  auto page = service.Connect();
  const std::string reloaded = SessionOfSale(*page, 15, back_end);
  page->SendText(StatusRequest(reloaded));
  EXPECT_EQ(page->ReadText(), Status(15, false, {approved}));

  // A second operation of the sale, held at the administrative menu: running; then cancelled.
  cashier->SendText(PaymentRequest(session, "110", "12,50"));
  const std::string menu = cashier->ReadText(std::chrono::seconds(30));
  ASSERT_EQ(MessageType(menu), "menu") << menu;
  page->SendText(StatusRequest(reloaded));
  EXPECT_EQ(page->ReadText(), Status(15, true, {approved}));
  cashier->SendText(R"({"route":"/transaction","type":"menu","response":"","back_menu":"false"})");
  const std::string cancelled = AnswerPrompts(*cashier, {"result", "error"}).back();
  ASSERT_EQ(MessageType(cancelled), "result") << cancelled;
  AwaitOperationEnd(*cashier);
  page->SendText(StatusRequest(reloaded));
  EXPECT_EQ(page->ReadText(), Status(15, false, {cancelled, approved}));

  // Another sale has its own.
  auto other = service.Connect();
  other->SendText(StatusRequest(SessionOfSale(*other, 99, back_end)));
  EXPECT_EQ(other->ReadText(), Status(99, false, {}));
}

}  // namespace
