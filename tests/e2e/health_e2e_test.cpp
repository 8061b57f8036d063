// The health route through the running service: answered to a page on this machine without a
// session, also while a sale waits at a prompt, without waiting for the sale or asking the library.
#include <gtest/gtest.h>

#include <regex>

#include "cashier.h"
#include "running_service.h"
#include "session_tokens.h"
#include "test_processes.h"

namespace {

std::regex HealthReply(const std::string& library_version, const std::string& back_end_started,
                       bool operation_running, int connections) {
  return std::regex(
      R"(\{"type":"health","service_version":"\d+\.\d+\.\d+\.\d+","library_version":")" +
      library_version + R"(","back_end_started":)" + back_end_started + R"(,"operation_running":)" +
      (operation_running ? "true" : "false") + R"(,"connections":)" + std::to_string(connections) +
      R"(,"pending_backups":0,"certificate_days_left":\d+,"uptime_seconds":\d+\})");
}

TEST(Health, ALocalPageLearnsTheStateAlsoDuringASale) {
  RunningService service;
  const std::string health = R"({"route":"/health","type":"health"})";
  auto page = service.Connect();
  // The harness's probe of the port, closed before the page connected, may still be counted for
  // a moment while the service notices its end.
  std::string before;
  EXPECT_TRUE(Eventually([&] {
    page->SendText(health);
    before = page->ReadText();
    return before.find(R"("connections":1,)") != std::string::npos;
  })) << before;
  EXPECT_TRUE(std::regex_match(
      before, HealthReply("Vers\\\\u00E3o n\\\\u00E3o encontrada", "false", false, 1)))
      << before;

  auto cashier = service.Connect();
  const std::string session = OpenSession(*cashier, SessionToken());
  // Operation 110 stops at the administrative menu until the cashier answers.
  cashier->SendText(PaymentRequest(session, "110", "12,50"));
  const std::string menu = cashier->ReadText(std::chrono::seconds(30));
  ASSERT_EQ(MessageType(menu), "menu") << menu;
  page->SendText(health);
  const std::string during = page->ReadText();
  EXPECT_TRUE(std::regex_match(during, HealthReply("[0-9.]+", "null", true, 2))) << during;

  cashier->SendText(CashierAnswer(*json::ParseObject(menu), "Teste de comunicacao"));
  AnswerPrompts(*cashier, {"result", "error"});
  AwaitOperationEnd(*cashier);
  page->SendText(health);
  const std::string after = page->ReadText();
  EXPECT_TRUE(std::regex_match(after, HealthReply("[0-9.]+", "true", false, 2))) << after;
}

}  // namespace
