// A shop's day going wrong, step by step: for each kind of operation, the browser is dropped right
// after each message k of its dialogue. Afterwards the next sale on a new connection must go
// through, the service must be idle, the stand-in library's journal must show every transaction
// finalised at most once and never both ways, no backup may be left, and every confirmed payment
// must have reached the sales back end exactly once.
//
// CORVANE_DISRUPTION_STEPS=<n> tries only the first n messages of each operation (a quick local
// run); unset, every message is tried.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "disruption_fixture.h"

namespace {

using namespace disruption;
using std::chrono::seconds;

// The approved fields of the stand-in's host answer, with `extra` fields before the receipts.
std::string ApprovedFields(const std::string& extra) {
  return R"({"fields": {)" + extra +
         R"("100": "0200", "101": "CREDITO", "102": "Credito a vista", "105": "${date}${time}",
           "121": "VIA CLIENTE\nVALOR R$ ${value}\nNSU ${nsu}",
           "122": "VIA LOJA\nVALOR R$ ${value}\nNSU ${nsu}",
           "131": "00051", "132": "00001", "133": "${nsu}", "134": "${nsu}", "135": "${auth}",
           "156": "REDE SIMULADA", "157": "000000000012345", "505": "1",
           "800": "SIM${date}${nsu}", "2021": "411111******1111"}})";
}

// A network whose cancellations are refunds (field 110): the library has the confirmed refund
// acknowledged by the operator ("Favor reter o Cupom").
std::string RefundScenario() {
  return R"({"functions": {
    "3": {"steps": [
      {"command": 3, "text": "Insira ou passe o cartao"}, {"command": 23, "polls": 2},
      )" +
         ApprovedFields("") +
         R"(, {"final": 0}]},
    "200": {"steps": [
      {"command": 3, "text": "Cancelamento"}, {"command": 23, "polls": 2},
      )" +
         ApprovedFields(R"("110": "1", )") + R"(, {"final": 0}]}}})";
}

struct Operation {
  const char* name;
  std::string (*request)(const std::string& session);
  std::string (*scenario)();  // nullptr: the library's built-in scenario
};

const Operation kOperations[] = {
    {"credit", [](const std::string& s) { return PaymentRequest(s, "3", "12,50"); }, nullptr},
    {"debit", [](const std::string& s) { return PaymentRequest(s, "2", "12,50"); }, nullptr},
    {"pix", [](const std::string& s) { return PaymentRequest(s, "122", "12,50"); }, nullptr},
    {"payment_menu", [](const std::string& s) { return PaymentRequest(s, "0", "12,50"); }, nullptr},
    {"cancellation", [](const std::string& s) { return CancellationRequest(s); }, nullptr},
    {"refund", [](const std::string& s) { return CancellationRequest(s); }, RefundScenario},
    {"reprint", [](const std::string& s) { return ReprintRequest(s, "113"); }, nullptr},
    // Asks the date and NSU of the receipt: field prompts.
    {"reprint_of_an_earlier_receipt", [](const std::string& s) { return ReprintRequest(s, "114"); },
     nullptr},
    {"administrative_menu", [](const std::string& s) { return PaymentRequest(s, "110", "1,00"); },
     nullptr},
};

void PrintTo(const Operation& operation, std::ostream* out) { *out << operation.name; }

// CPU time (user and system) the process `pid` has used, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

class Disruption : public ::testing::TestWithParam<Operation>, protected ServiceFixture {
 protected:
  void SetUp() override {
    SKIP_FOR_THE_WINDOWS_BUILD("the service's CPU time is read from /proc");
    StartService(GetParam().scenario != nullptr ? GetParam().scenario() : "");
  }

  // The callbacks of confirmed transactions the back end received, by NSU. Reprints and
  // administrative functions are reported too, without an NSU: nothing is confirmed for them.
  std::map<std::string, int> PaymentCallbacks() {
    std::map<std::string, int> by_nsu;
    for (const json::Object& entry : PostedEntries(back_end_)) {
      if (const std::string nsu = Member(entry, "nsu_code"); !nsu.empty()) ++by_nsu[nsu];
    }
    return by_nsu;
  }

  static int Total(const std::map<std::string, int>& counts) {
    int total = 0;
    for (const auto& [key, count] : counts) total += count;
    return total;
  }
};

TEST_P(Disruption, ADroppedBrowserAtAnyMessageLosesNothing) {
  const Operation& operation = GetParam();
  const size_t most_steps = MostSteps();
  // A payment first, so that reprints and cancellations have one to work on.
  ASSERT_EQ(MessageType(Sale()), "result");

  std::ostringstream table;
  table << "operation k message next_sale confirmed undone callbacks\n";
  for (size_t k = 1; k <= most_steps; ++k) {
    SCOPED_TRACE(std::string(operation.name) + ", dropped after message " + std::to_string(k));
    const JournalTally before = Tally();
    const int callbacks_before = Total(PaymentCallbacks());

    std::string session;
    auto client = Cashier(session);
    client->SendText(operation.request(session));
    std::vector<std::string> seen;
    ASSERT_NO_THROW(seen = AnswerPrompts(*client, {"result", "error"}, seconds(60), k));
    ASSERT_NE(MessageType(seen.back()), "error") << seen.back();
    // Every other case leaves as a closed tab does (a close frame first), the others at once.
    if (k % 2 == 0) client->SendFrame(ws::kClose, std::string("\x03\xE9", 2));
    client->Abort();
    client.reset();
    const bool ended_before = seen.size() == k && (MessageType(seen.back()) == "result" ||
                                                   MessageType(seen.back()) == "error");

    ASSERT_TRUE(EngineFree()) << "the engine stayed busy after the drop; seen:\n" << Joined(seen);
    const std::string next = Sale();
    const long ticks_before = CpuTicks(service_->Process().pid());
    std::this_thread::sleep_for(seconds(1));
    const long idle_ticks = CpuTicks(service_->Process().pid()) - ticks_before;

    const JournalTally after = Tally();
    const std::map<std::string, int> callbacks = PaymentCallbacks();
    const int confirmed = after.confirmed - before.confirmed;
    const int undone = after.undone - before.undone;
    const int new_callbacks = Total(callbacks) - callbacks_before;
    table << operation.name << " " << k << " " << MessageType(seen.back()) << " "
          << (next.find(R"("status":"approved")") != std::string::npos ? "approved" : next) << " "
          << confirmed << " " << undone << " " << new_callbacks << "\n";

    EXPECT_NE(next.find(R"("status":"approved")"), std::string::npos) << next;
    EXPECT_LT(idle_ticks, sysconf(_SC_CLK_TCK) / 2) << "the idle service kept a core busy";
    EXPECT_EQ(after.stray, 0) << after;
    EXPECT_EQ(after.left_open, 0) << after;
    EXPECT_EQ(after.abandoned, 0) << after << "\n" << ReadTextFile(Journal());
    for (const auto& [nsu, count] : callbacks) EXPECT_EQ(count, 1) << "NSU " << nsu;
    // Each confirmation of this case (the disrupted operation's and the next sale's) was posted.
    EXPECT_EQ(new_callbacks, confirmed) << after;
    EXPECT_TRUE(Eventually([&] { return BackupFiles().empty(); })) << "a backup file was left";
    if (HasFatalFailure() || ended_before || seen.size() < k) break;
  }
  std::cout << "[disruption]\n" << table.str();
}

INSTANTIATE_TEST_SUITE_P(Operations, Disruption, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
