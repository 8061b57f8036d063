// What a page on the same machine can do to the running service without a session: messages that
// cost far more as a tree than as text (a 16 KiB gzip of "[0,0,…]" inflating to 16 MiB, a 60 MiB
// array) leave its peak memory within bounds, and 300 connections that open and say nothing
// cannot keep the cashier out.
#include <gtest/gtest.h>

#include "cashier.h"
#include "running_service.h"
#include "session_tokens.h"
#include "test_processes.h"

namespace {

// A /version request carrying an array of zeros, `size` bytes long at least.
std::string ManyValues(size_t size) {
  std::string text = R"({"route":"/version","type":"version","category":"service_exe","x":[0)";
  text.reserve(size + 2);
  while (text.size() < size) text += ",0";
  return text + "]}";
}

TEST(HostileNeighbours, MessagesOfManyValuesLeaveMemoryWithinBounds) {
  SKIP_FOR_THE_WINDOWS_BUILD("peak memory is read from /proc");
  RunningService service;
  auto page = service.Connect();
  EXPECT_EQ(RepliesBeforeMarker(*page), std::vector<std::string>{});
  const int pid = service.Process().pid();
  const struct {
    const char* what;
    int opcode;
    std::string payload;
    long bound_mib;  // how far the peak may rise
  } cases[] = {
      {"16 KiB of gzip inflating to 16 MiB", ws::kBinary, ws::Gzip(ManyValues((16u << 20) - 64)),
       64},
      {"a 60 MiB array", ws::kText, ManyValues(60u << 20), 4 * 60 + 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const long before = ProcessStatus(pid, "VmHWM") / 1024;
    page->SendFrame(c.opcode, c.payload);
    // Not a request the service can read: whatever it answers, it answers the marker after it.
    RepliesBeforeMarker(*page, std::chrono::seconds(60));
    const long after = ProcessStatus(pid, "VmHWM") / 1024;
    std::cout << c.what << ": peak " << before << " -> " << after << " MiB\n";
    if (!BuiltWithSanitizer()) {
      EXPECT_LT(after - before, c.bound_mib);
    }
  }
}

TEST(HostileNeighbours, SilentConnectionsCannotLockTheCashierOut) {
  RunningService service;
  std::vector<std::unique_ptr<WebSocketTestClient>> silent;
  for (int i = 0; i < 300; ++i) silent.push_back(service.Connect());
  auto cashier = service.Connect();
  const std::string session = OpenSession(*cashier, SessionToken());
  cashier->SendText(R"({"route":"/pinpad/status","type":"status","session_uuid":")" + session +
                    "\"}");
  const std::vector<std::string> replies = RepliesBeforeMarker(*cashier);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(MessageType(replies[0]), "status") << replies[0];
  EXPECT_NE(service.ServiceLog().find("encerrada para dar lugar a uma nova"), std::string::npos);
}

}  // namespace
