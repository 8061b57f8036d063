// While a sale waits at a prompt, the connections that come and go around it (a page that asks
// /version, 300 short connections one after another) are released as they close, new ones are
// served, and the sale then goes on to its approval.
#include <gtest/gtest.h>

#include "cashier.h"
#include "running_service.h"
#include "session_tokens.h"
#include "test_processes.h"

namespace {

TEST(UnderLoad, ConnectionsAroundASaleAtAPromptAreReleasedAndServed) {
  SKIP_FOR_THE_WINDOWS_BUILD("the service's threads are counted in /proc");
  RunningService service;
  auto cashier = service.Connect();
  const std::string session = OpenSession(*cashier, SessionToken());
  // Operation 110 stops at the administrative menu until the cashier answers.
  cashier->SendText(PaymentRequest(session, "110", "12,50"));
  const std::string menu = cashier->ReadText(std::chrono::seconds(30));
  ASSERT_EQ(MessageType(menu), "menu") << menu;
  const int pid = service.Process().pid();
  const int threads_at_prompt = ProcessStatus(pid, "Threads");

  {
    auto page = service.Connect();
    page->SendText(VersionRequest());
    EXPECT_EQ(MessageType(page->ReadText()), "version");
  }
  for (int i = 0; i < 300; ++i) {
    auto brief = service.Connect();
    if (i % 50 == 0) {
      brief->SendText(VersionRequest());
      EXPECT_EQ(MessageType(brief->ReadText()), "version") << i;
    }
  }
  // Every one of them gave its thread back.
  EXPECT_TRUE(Eventually([&] { return ProcessStatus(pid, "Threads") <= threads_at_prompt; }))
      << ProcessStatus(pid, "Threads") << " threads, " << threads_at_prompt << " at the prompt";
  auto next = service.Connect();
  next->SendText(VersionRequest());
  EXPECT_EQ(MessageType(next->ReadText()), "version");

  // The sale goes on: a communication test from the menu.
  cashier->SendText(CashierAnswer(*json::ParseObject(menu), "Teste de comunicacao"));
  const std::string last = AnswerPrompts(*cashier, {"result", "error"}).back();
  EXPECT_NE(last.find(R"("status":"approved")"), std::string::npos) << last;
}

}  // namespace
