// A service killed (SIGKILL) right after each message k of a credit sale (sale 100 + k), then
// started again; the first request after the start is each of /initialize, another cashier's sale,
// a reprint and a cancellation (sale 16). A payment the killed service had approved and kept in its
// backup, or confirmed, is reported under its own sale as a credit payment, with its value and
// NSU, and after the restart at most once; a payment it had not kept is never reported; no
// transaction is finalised twice or both ways, and no backup is left.
//
// CORVANE_DISRUPTION_STEPS=<n> tries only the first n messages (a quick local run).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>

#include "disruption_fixture.h"

namespace {

using namespace disruption;
using std::chrono::seconds;

struct FirstRequest {
  const char* name;
  std::string (*request)(const std::string& session);
  std::set<std::string> last;  // the types that end its answer
};

// Another payer than the killed sale's, so that a report under the wrong payer shows.
std::string OtherPayment(const std::string& session) {
  return R"({"route":"/transaction","type":"transaction","session_uuid":")" + session +
         R"(","operation":"3","payer_name":"Joana","sale_id":16,"transaction_value":"30,00",)"
         R"("number_of_installments":1})";
}

const FirstRequest kFirstRequests[] = {
    {"initialize",
     [](const std::string& s) {
       return R"({"route":"/initialize","type":"initialize","session_uuid":")" + s + "\"}";
     },
     {"initialize", "error"}},
    {"sale", OtherPayment, {"result", "error"}},
    {"reprint", [](const std::string& s) { return ReprintRequest(s, "113"); }, {"result", "error"}},
    {"cancellation",
     [](const std::string& s) { return CancellationRequest(s, 16); },
     {"result", "error"}},
};

void PrintTo(const FirstRequest& first, std::ostream* out) { *out << first.name; }

class CrashRecovery : public ::testing::TestWithParam<FirstRequest>, protected ServiceFixture {
 protected:
  void SetUp() override {
    SKIP_FOR_THE_WINDOWS_BUILD("the service is killed with SIGKILL");
    StartService();
  }

  // The entries posted for sale `sale_id`.
  std::vector<json::Object> Reports(int sale_id) {
    std::vector<json::Object> reports;
    for (const json::Object& entry : PostedEntries(back_end_)) {
      if (Member(entry, "sale_id") == std::to_string(sale_id)) reports.push_back(entry);
    }
    return reports;
  }
};

TEST_P(CrashRecovery, APaymentKeptBeforeTheKillIsReportedOnceUnderItsOwnSale) {
  const FirstRequest& first = GetParam();
  const size_t most_steps = MostSteps();
  std::ostringstream table;
  table << "first_request k message kept confirmed_before reports_before reports_after\n";
  for (size_t k = 1; k <= most_steps; ++k) {
    SCOPED_TRACE(std::string(first.name) + " after a kill at message " + std::to_string(k));
    const int sale_id = 100 + static_cast<int>(k);
    const int confirmed_at_start = Tally().confirmed;
    std::string session;
    auto client = Cashier(session, sale_id);
    client->SendText(PaymentRequest(session, "3", "12,50", sale_id));
    std::vector<std::string> seen;
    ASSERT_NO_THROW(seen = AnswerPrompts(*client, {"result", "error"}, seconds(60), k));
    service_->Process().Signal(SIGKILL);
    ASSERT_EQ(service_->Process().WaitForExit(), 128 + SIGKILL);
    client.reset();
    const bool kept = !BackupFiles().empty();
    const JournalTally at_kill = Tally();
    const bool confirmed_before = at_kill.confirmed > confirmed_at_start;
    const size_t reports_before = Reports(sale_id).size();

    service_->Restart(environment_);
    auto next = Cashier(session, 16);
    next->SendText(first.request(session));
    // The recovery's result for the killed sale may come first: read on to the request's own.
    const std::string killed_sale = "\"sale_id\":" + std::to_string(sale_id) + ",";
    for (bool own = false; !own;) {
      std::vector<std::string> answer;
      ASSERT_NO_THROW(answer = AnswerPrompts(*next, first.last, seconds(60)));
      own = answer.back().find(killed_sale) == std::string::npos;
    }
    AwaitOperationEnd(*next);
    next.reset();

    const std::vector<json::Object> reports = Reports(sale_id);
    const size_t reports_after = reports.size() - reports_before;
    table << first.name << " " << k << " " << MessageType(seen.back()) << " " << kept << " "
          << confirmed_before << " " << reports_before << " " << reports_after << "\n";
    if (kept || confirmed_before) {
      EXPECT_GE(reports.size(), 1u) << "the kept payment was never reported";
    } else {
      EXPECT_EQ(reports.size(), 0u) << "a payment that was not kept was reported";
    }
    EXPECT_LE(reports_after, 1u);
    for (const json::Object& report : reports) {
      EXPECT_EQ(Member(report, "operation"), "credit") << report.ToString();
      EXPECT_EQ(Member(report, "transaction_value"), "12.5") << report.ToString();
      EXPECT_FALSE(Member(report, "nsu_code").empty()) << report.ToString();
      EXPECT_NE(Member(report, "payer_name"), "Joana") << report.ToString();
      EXPECT_EQ(Member(report, "nsu_code"), Member(reports.front(), "nsu_code"));
    }
    const JournalTally tally = Tally();
    EXPECT_EQ(tally.stray, 0) << tally;
    EXPECT_TRUE(BackupFiles().empty()) << "a backup file was left";
    if (HasFatalFailure() || MessageType(seen.back()) == "result" || seen.size() < k) break;
  }
  std::cout << "[crash recovery]\n" << table.str();
}

INSTANTIATE_TEST_SUITE_P(FirstRequests, CrashRecovery, ::testing::ValuesIn(kFirstRequests),
                         [](const ::testing::TestParamInfo<FirstRequest>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
