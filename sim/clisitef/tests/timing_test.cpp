// A library that takes its time (a step's delay) and one that does not always obey the
// engine's interrupt.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sim_fixture.h"

namespace clisitef_sim_test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr const char* kScenario = R"({"functions": {
  "1": {"steps": [
    {"command": 3, "text": "Aguarde", "delay": 800},
    {"final": 0, "text": "fim", "delay": 300}
  ]},
  "2": {"steps": [
    {"command": 23, "polls": 5, "interruptible": false},
    {"fields": {"133": "${nsu}"}},
    {"final": 0}
  ]},
  "3": {"steps": [
    {"command": 23, "polls": 5},
    {"fields": {"133": "${nsu}"}},
    {"final": 0}
  ]},
  "4": {"steps": [
    {"command": 21, "text": "1:Sim;2:Nao;", "interruptible": false, "answers": {"2": 5}},
    {"final": 0}
  ]}
}})";

class TimingTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    UseScenario(kScenario);
    ASSERT_EQ(Configure(), 0);
  }
};

TEST_F(TimingTest, DelayedStepBlocksItsCallButNotTheOthers) {
  Backend backend;
  ASSERT_EQ(backend.Start(1), clisitef_sim::kContinue);
  ClearJournal();
  Step step;
  const auto begin = steady_clock::now();
  std::thread engine([&] { step = backend.Next(); });
  // The engine's call is in its delay by now; the pinpad check from another thread is answered
  // before that call returns (were the wait to hold the library's lock, it would come after).
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(api().pinpad(), 1);
  engine.join();
  EXPECT_GE(steady_clock::now() - begin, milliseconds(800));
  EXPECT_EQ(step.buffer, "Aguarde");
  const auto journal = Journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0], "VerificaPresencaPinPad() = 1");
  EXPECT_EQ(journal[1].substr(0, 30), "ContinuaFuncaoSiTefInterativo(");

  const auto final_begin = steady_clock::now();
  const Step final = backend.Next();
  EXPECT_GE(steady_clock::now() - final_begin, milliseconds(300));
  EXPECT_EQ(final.result, 0);
  EXPECT_EQ(final.buffer, "fim");
}

TEST_F(TimingTest, StepThatIgnoresTheInterruptGoesOn) {
  const struct {
    const char* name;
    int function;
    std::string answer;  // brought with the interrupt
    int result;          // of the interrupted call
    int field;           // of the step it hands out
    std::vector<std::string> notes;
  } cases[] = {
      {"wait that ignores it: on to the approval, the other polls skipped",
       2,
       "",
       10000,
       133,
       {"# interrupt ignored: function 2 goes on"}},
      {"wait that obeys", 3, "", -2, 0, {}},
      {"menu that ignores it: the answer is taken",
       4,
       "2",
       5,
       0,
       {"# interrupt ignored: function 4 goes on"}},
  };
  for (const auto& c : cases) {
    Backend backend;
    ASSERT_EQ(backend.Start(c.function), clisitef_sim::kContinue) << c.name;
    ASSERT_EQ(backend.Next().result, clisitef_sim::kContinue) << c.name;
    ClearJournal();
    const Step step = backend.Next(c.answer, -1);
    EXPECT_EQ(step.result, c.result) << c.name;
    EXPECT_EQ(step.field, c.field) << c.name;
    EXPECT_EQ(Notes(), c.notes) << c.name;
    if (step.result == clisitef_sim::kContinue) {
      EXPECT_EQ(backend.Next().result, 0) << c.name;
    }
  }
}

}  // namespace
}  // namespace clisitef_sim_test
