// A transaction the library approved and the service might never finalise: one that came back
// without a receipt, and one whose approval was coming back when the service was killed, before
// it could keep a backup. Whatever the library does with a transaction still open when the next
// function starts or it is configured again (keeps it, undoes it, refuses to start anything else),
// nothing stays open: the payment without a receipt is confirmed and posted once, the one the
// killed service never kept is undone and never posted, no backup is left, and the next sale is
// approved.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>

#include "disruption_fixture.h"

namespace disruption {
namespace {

struct Case {
  const char* policy;  // the stand-in's "openTransactions"
  bool crash;          // killed during the host's approval; else a payment without a receipt
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.policy << (c.crash ? "_crash" : "_no_receipt");
}

// Function 3 pays 12,50 with receipts; 4 pays without them; 5 pays, and its approval takes
// 30 s to come back (long enough to kill the service meanwhile).
std::string Scenario(const std::string& policy) {
  const auto pay = [](const std::string& nsu, bool receipt, int delay) {
    return R"({"steps": [{"command": 3, "text": "Aguarde, em processamento"},
        {"fields": {"100": "0200", "101": "CREDITO", "105": "20261201100000", )" +
           std::string(receipt ? R"("121": "VIA CLIENTE", "122": "VIA LOJA", )" : "") +
           R"("133": ")" + nsu + R"(", "134": ")" + nsu + R"(", "135": "654321"}},
        {"final": 0, "delay": )" +
           std::to_string(delay) + "}]}";
  };
  return R"({"openTransactions": ")" + policy + R"(", "functions": {"3": )" +
         pay("000701", true, 0) + R"(, "4": )" + pay("000702", false, 0) + R"(, "5": )" +
         pay("000703", true, 30000) + "}}";
}

class OpenTransactions : public ::testing::TestWithParam<Case>, protected ServiceFixture {
 protected:
  void SetUp() override {
    SKIP_FOR_THE_WINDOWS_BUILD("the service is killed with SIGKILL");
    StartService(Scenario(GetParam().policy));
  }

  std::filesystem::path Record() const {
    return service_->BaseDir() / "dll" / "clisitef-record.txt";
  }
  // The state the library's record gives the transaction `nsu` ("" when it has none).
  std::string RecordState(const std::string& nsu) const {
    if (!std::filesystem::exists(Record())) return "";
    const std::regex line("nsu=" + nsu + R"( .*state=(\w+))");
    std::ifstream in(Record());
    std::smatch match;
    for (std::string text; std::getline(in, text);) {
      if (std::regex_search(text, match, line)) return match[1];
    }
    return "";
  }
};

TEST_P(OpenTransactions, NothingStaysOpenAndTheNextSaleIsApproved) {
  const Case& c = GetParam();
  const std::string left = c.crash ? "000703" : "000702";
  std::string session;
  auto client = Cashier(session, 21);
  client->SendText(PaymentRequest(session, c.crash ? "5" : "4", "12,50", 21));
  if (c.crash) {
    // The library has approved (its record says so) and is handing the approval back.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (RecordState(left) != "open" && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(RecordState(left), "open");
    service_->Process().Signal(SIGKILL);
    ASSERT_EQ(service_->Process().WaitForExit(), 128 + SIGKILL);
    client.reset();
    service_->Restart(environment_);
  } else {
    const std::vector<std::string> messages = AnswerPrompts(*client, {"result", "error"});
    AwaitOperationEnd(*client);
    EXPECT_NE(messages.back().find(R"("status":"approved")"), std::string::npos)
        << Joined(messages);
  }

  const std::string next = Sale();
  EXPECT_NE(next.find(R"("status":"approved")"), std::string::npos) << next;
  EXPECT_EQ(RecordState("000701"), "confirmed");
  EXPECT_EQ(RecordState(left), c.crash ? "undone" : "confirmed");
  std::vector<std::string> posted;
  for (const json::Object& entry : PostedEntries(back_end_)) {
    posted.push_back(Member(entry, "nsu_code"));
  }
  const std::vector<std::string> expected =
      c.crash ? std::vector<std::string>{"000701"} : std::vector<std::string>{left, "000701"};
  EXPECT_EQ(posted, expected);
  // The library was never told to finalise what it did not hold. (A killed service's last call
  // never returned, so the journal lacks its approval; the library's own notes tell.)
  const std::string journal = JournalText();
  EXPECT_EQ(journal.find("# finalisation with nothing open"), std::string::npos) << journal;
  EXPECT_EQ(journal.find(" finalised again"), std::string::npos) << journal;
  if (!c.crash) {
    const JournalTally tally = Tally();
    EXPECT_EQ(tally.stray + tally.left_open, 0) << tally;
  }
  EXPECT_TRUE(BackupFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Policies, OpenTransactions,
                         ::testing::Values(Case{"kept", false}, Case{"undone", false},
                                           Case{"refused", false}, Case{"kept", true},
                                           Case{"undone", true}, Case{"refused", true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

}  // namespace
}  // namespace disruption
