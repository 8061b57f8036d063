// A sales back end that fails (500, nobody listening, or a listener that never answers) for the
// first N posts, across a restart of the service: every confirmed payment reaches it once it
// recovers, posted unchanged, and taken exactly once. A back end that never answers ends each post
// at the HTTP client's time-out (shortened here by CORVANE_HTTP_TIMEOUT_SECONDS).
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>

#include "disruption_fixture.h"
#include "tcp_socket.h"
#include "test_sockets.h"

namespace {

using namespace disruption;

struct Outage {
  const char* name;
  enum class Kind { kAnswers500, kRefuses, kHangs } kind;
  int failures;  // posts that fail before the back end takes them (500 only)
};

const Outage kOutages[] = {
    {"answers_500_once", Outage::Kind::kAnswers500, 1},
    {"answers_500_three_times", Outage::Kind::kAnswers500, 3},
    {"refuses_connections", Outage::Kind::kRefuses, 0},
    {"never_answers", Outage::Kind::kHangs, 0},
};

void PrintTo(const Outage& outage, std::ostream* out) { *out << outage.name; }

class BackEndOutage : public ::testing::TestWithParam<Outage> {
 protected:
  void SetUp() override {
    environment_ = {"CLISITEF_SIM_JOURNAL=" + (dir_ / "journal.txt").string(),
                    "CORVANE_CALLBACK_RETRY_SECONDS=1", "CORVANE_HTTP_TIMEOUT_SECONDS=2"};
    service_ = std::make_unique<RunningService>(RunningServiceOptions{.environment = environment_});
  }

  // A credit sale of sale `sale_id` whose callback goes to `callback_url`: every message of it, up
  // to its result (after the error a failed callback adds).
  std::vector<std::string> Sale(const std::string& callback_url, int sale_id) {
    auto client = service_->Connect();
    json::Object claims = SessionClaims(callback_url);
    claims.Remove("sale_id");
    claims.Add("sale_id", sale_id);
    const std::string session = OpenSession(*client, SessionToken(claims));
    client->SendText(PaymentRequest(session, "3", "12,50", sale_id));
    const std::vector<std::string> messages =
        AnswerPrompts(*client, {"result"}, std::chrono::seconds(60));
    AwaitOperationEnd(*client);
    return messages;
  }

  // The sale a result or a callback is about (the stand-in library numbers its NSUs again after a
  // restart, so they do not tell the two payments apart).
  static std::string SaleOf(const std::string& text) {
    const size_t at = text.find(R"("sale_id":)");
    return at == std::string::npos ? "" : text.substr(at + 10, 2);
  }

  TempDir dir_;
  std::vector<std::string> environment_;
  std::unique_ptr<RunningService> service_;
};

TEST_P(BackEndOutage, EveryConfirmedPaymentIsDeliveredOnceItRecovers) {
  const Outage& outage = GetParam();
  using Kind = Outage::Kind;
  std::unique_ptr<MockBackEnd> back_end;
  std::optional<ListeningSockets> silent;  // connections wait in its backlog, never answered
  int port = FreeTcpPort();
  if (outage.kind == Kind::kAnswers500) {
    back_end = std::make_unique<MockBackEnd>();
    port = back_end->Port();
    for (int i = 0; i < outage.failures; ++i) {
      back_end->Script({500, "Internal Server Error", R"({"message":"fora do ar"})"});
    }
  } else if (outage.kind == Kind::kHangs) {
    silent = OpenListeningSockets(0, true);
    port = silent->port;
  }
  const std::string callback_url = "http://127.0.0.1:" + std::to_string(port) + "/api";

  // The sale is approved and confirmed whatever the back end does: the browser sees the approval,
  // after an error when no exchange took place (a 500 is only logged).
  const std::vector<std::string> first_messages = Sale(callback_url, 15);
  const std::string& first = first_messages.back();
  ASSERT_NE(first.find(R"("status":"approved")"), std::string::npos) << first;
  ASSERT_GE(first_messages.size(), 2u);
  EXPECT_EQ(MessageType(first_messages[first_messages.size() - 2]) == "error",
            outage.kind != Kind::kAnswers500)
      << Joined(first_messages);
  const std::string first_sale = SaleOf(first);
  EXPECT_TRUE(std::filesystem::exists(service_->BaseDir() / "Callbacks"));

  // Across a restart; the start-up posts it again.
  service_->Restart(environment_);
  if (outage.kind != Kind::kAnswers500) {
    // The back end comes back; the next sale's callback goes through, and the kept one after it.
    silent.reset();
    back_end = std::make_unique<MockBackEnd>(port);
  }
  const std::string second = Sale(callback_url, 16).back();
  ASSERT_NE(second.find(R"("status":"approved")"), std::string::npos) << second;
  const std::string second_sale = SaleOf(second);

  ASSERT_TRUE(
      Eventually([&] { return std::filesystem::is_empty(service_->BaseDir() / "Callbacks"); },
                 std::chrono::seconds(30)))
      << service_->ServiceLog();
  // What the back end took: every post after the failing ones (a refused connection is no post).
  const std::vector<MockRequest> posts = back_end->Requests();
  const size_t failed = static_cast<size_t>(outage.failures);
  ASSERT_GE(posts.size(), failed + 2);
  std::map<std::string, int> taken;
  std::map<std::string, std::set<std::string>> keys;  // the Idempotency-Keys of each sale's posts
  std::string first_body;
  for (size_t i = 0; i < posts.size(); ++i) {
    const std::string sale = SaleOf(posts[i].body);
    keys[sale].insert(posts[i].Header("Idempotency-Key"));
    if (sale == first_sale && first_body.empty()) first_body = posts[i].body;
    EXPECT_EQ(posts[i].target.rfind("/api/v1/sales/tef/callback/", 0), 0u) << posts[i].target;
    if (i >= failed) ++taken[sale];
    // Every post of a payment is the same request.
    if (sale == first_sale) {
      EXPECT_EQ(posts[i].body, first_body);
    }
  }
  EXPECT_EQ(taken[first_sale], 1) << "the payment of the outage";
  EXPECT_EQ(taken[second_sale], 1) << "the payment after it";
  EXPECT_EQ(taken.size(), 2u);
  // One key for every post of a payment, first, retried and after the restart; another for the
  // other payment.
  ASSERT_EQ(keys[first_sale].size(), 1u);
  ASSERT_EQ(keys[second_sale].size(), 1u);
  EXPECT_EQ(keys[first_sale].begin()->size(), 64u);
  EXPECT_NE(*keys[first_sale].begin(), *keys[second_sale].begin());
  const std::string log = service_->ServiceLog();
  EXPECT_NE(log.find("Registro da transação guardado para novo envio: "), std::string::npos);
  EXPECT_NE(log.find("Novo envio do registro da transação: 200"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Outages, BackEndOutage, ::testing::ValuesIn(kOutages),
                         [](const ::testing::TestParamInfo<Outage>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
