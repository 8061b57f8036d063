// Running scripted dialogues: branches on answers and Continua, refused answers, command-23
// waits, conditions, variables and jumps between functions.
#include <string>
#include <utility>
#include <vector>

#include "sim_fixture.h"

namespace clisitef_sim_test {
namespace {

// A small scripted scenario that exercises each dialogue feature. A string answer names a label,
// while a number ends the dialogue with that code, and "#5" jumps into function 5. "otherwise"
// catches a listed option that has no answer. "cancel" sets the stop code at step or function
// level, and "polls" sets how many times a command 23 is returned. "if" and "unless" test the
// restrictions, and "${...}" substitutes variables with a fallback after "|".
constexpr const char* kScenario = R"({"functions": {
  "1": {"steps": [
    {"label": "main", "command": 21, "text": "1:Um;2:Dois;3:Tres;",
     "answers": {"1": "one", "2": "two"}, "otherwise": "three"},
    {"label": "one", "command": 30, "field": 512, "min": 2, "max": 4, "text": "Codigo",
     "next": "end"},
    {"label": "two", "command": 21, "text": "1:A;2:B;", "answers": {"1": 7, "2": 8}},
    {"label": "three", "command": 20, "text": "Confirma?", "answers": {"0": "end", "1": 9},
     "cancel": -6},
    {"label": "end", "fields": {"134": "${nsu}", "121": "R$ ${value} ${answer:512|none}"}},
    {"final": 0}
  ]},
  "2": {"cancel": -6, "steps": [
    {"command": 3, "text": "Insira o cartao"},
    {"command": 23, "polls": 3},
    {"final": 0, "text": "fim"}
  ]},
  "3": {"steps": [
    {"if": {"restrictions": "QR=1"}, "command": 50, "field": 584, "text": "qr-${nsu}"},
    {"unless": {"restrictions": "QR=1"}, "command": 3, "text": "no pinpad"},
    {"set": {"who": "x${value}"}, "command": 3, "text": "${who}"},
    {"command": 22, "text": "tecla", "back": "after"},
    {"final": 1},
    {"label": "after", "final": 0, "text": "${who|-} ${date} ${time} ${document}"}
  ]},
  "4": {"steps": [{"command": 21, "text": "1:Ir;", "answers": {"1": "#5"}}]},
  "5": {"start": 7, "steps": [
    {"command": 21, "text": "1:Sub;2:Fim;", "answers": {"2": 0}},
    {"final": 3}
  ]}
}})";

// Flattens a step into "result command field buffer" so that a whole dialogue compares as one list
// of strings.
std::string Describe(const Step& step) {
  return std::to_string(step.result) + " " + std::to_string(step.command) + " " +
         std::to_string(step.field) + " " + step.buffer;
}

struct DialogueCase {
  const char* name;
  int function;
  const char* restrictions;
  // Each reply is one pair of answer and Continua for the call after the first one, so `expected`
  // holds one more entry than `replies`.
  std::vector<std::pair<std::string, int>> replies;  // answer and Continua of each later call
  std::vector<std::string> expected;                 // Describe() of every call
};

class DialogueTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    UseScenario(kScenario);
  }
};

TEST_F(DialogueTest, BranchesOnAnswersAndContinua) {
  // In the first case, "x" is one character, below the field's minimum of 2, so step 512 is asked
  // again. "ab" is then accepted and substituted into field 121 as "R$ 12,50 ab". A "4" is no
  // option and is re-asked, whereas "3" is listed without an answer and takes "otherwise". A third
  // refused answer to the same step cancels with -2.
  const DialogueCase cases[] = {
      {"field answered after a refused one",
       1,
       "",
       {{"1", 0}, {"x", 0}, {"ab", 0}, {"", 0}, {"", 0}},
       {"10000 21 -1 1:Um;2:Dois;3:Tres;", "10000 30 512 Codigo", "10000 30 512 Codigo",
        "10000 0 134 000001", "10000 0 121 R$ 12,50 ab", "0 0 0 "}},
      {"menu answer that is no option is asked again",
       1,
       "",
       {{"4", 0}, {"2", 0}, {"2", 0}},
       {"10000 21 -1 1:Um;2:Dois;3:Tres;", "10000 21 -1 1:Um;2:Dois;3:Tres;",
        "10000 21 -1 1:A;2:B;", "8 0 0 "}},
      {"back returns to the previous menu, otherwise takes the unlisted option",
       1,
       "",
       {{"2", 0}, {"", 1}, {"3", 0}, {"1", 0}},
       {"10000 21 -1 1:Um;2:Dois;3:Tres;", "10000 21 -1 1:A;2:B;",
        "10000 21 -1 1:Um;2:Dois;3:Tres;", "10000 20 -1 Confirma?", "9 0 0 "}},
      {"yes/no answered yes, then fields without a typed code",
       1,
       "",
       {{"3", 0}, {"0", 0}, {"", 0}, {"", 0}},
       {"10000 21 -1 1:Um;2:Dois;3:Tres;", "10000 20 -1 Confirma?", "10000 0 134 000001",
        "10000 0 121 R$ 12,50 none", "0 0 0 "}},
      {"third refused answer cancels",
       1,
       "",
       {{"1", 0}, {"x", 0}, {"y", 0}, {"z", 0}},
       {"10000 21 -1 1:Um;2:Dois;3:Tres;", "10000 30 512 Codigo", "10000 30 512 Codigo",
        "10000 30 512 Codigo", "-2 0 0 "}},
      {"back from the first menu cancels",
       1,
       "",
       {{"", 1}},
       {"10000 21 -1 1:Um;2:Dois;3:Tres;", "-2 0 0 "}},
      {"stop on a menu gives the default cancel code",
       1,
       "",
       {{"", -1}},
       {"10000 21 -1 1:Um;2:Dois;3:Tres;", "-2 0 0 "}},
      {"stop on a step with its own cancel code",
       1,
       "",
       {{"3", 0}, {"", -1}},
       {"10000 21 -1 1:Um;2:Dois;3:Tres;", "10000 20 -1 Confirma?", "-6 0 0 "}},
      {"command 23 ends after its polls",
       2,
       "",
       {{"", 0}, {"", 0}, {"", 0}, {"", 0}},
       {"10000 3 -1 Insira o cartao", "10000 23 -1 ", "10000 23 -1 ", "10000 23 -1 ", "0 0 0 fim"}},
      {"command 23 interrupted takes the dialogue's cancel code",
       2,
       "",
       {{"", 0}, {"", 0}, {"", -1}},
       {"10000 3 -1 Insira o cartao", "10000 23 -1 ", "10000 23 -1 ", "-6 0 0 "}},
      {"condition on the restrictions shows the QR code",
       3,
       "QR=1",
       {{"", 0}, {"", 0}, {"", 1}},
       {"10000 50 584 qr-000001", "10000 3 -1 x12,50", "10000 22 -1 tecla",
        "0 0 0 x12,50 20240305 120000 43200"}},
      {"condition not met skips to the message",
       3,
       "[10];",
       {{"", 0}},
       {"10000 3 -1 no pinpad", "10000 3 -1 x12,50"}},
      {"jump into another function and back to the first menu",
       4,
       "",
       {{"1", 0}, {"", 1}, {"1", 0}, {"1", 0}},
       {"10000 21 -1 1:Ir;", "10000 21 -1 1:Sub;2:Fim;", "10000 21 -1 1:Ir;",
        "10000 21 -1 1:Sub;2:Fim;", "3 0 0 "}},
  };
  for (const DialogueCase& c : cases) {
    // Emptying the record and configuring again resets the NSU counter, so every case's first NSU
    // is 000001.
    WriteRecord("");  // each case draws its NSUs from the start
    ASSERT_EQ(Configure(), 0);
    Backend backend;
    ASSERT_EQ(backend.Start(c.function, "12,50", c.restrictions), 10000) << c.name;
    // The first call brings no answer, so it is made without arguments.
    std::vector<std::string> seen = {Describe(backend.Next())};
    for (const auto& [answer, continua] : c.replies) {
      seen.push_back(Describe(backend.Next(answer, continua)));
    }
    EXPECT_EQ(seen, c.expected) << c.name;
  }
}

// Stopping on the very first call, before any step has been shown, still uses function 2's own
// cancel code -6.
TEST_F(DialogueTest, FirstCallWithStopCancels) {
  ASSERT_EQ(Configure(), 0);
  Backend backend;
  ASSERT_EQ(backend.Start(2), 10000);
  EXPECT_EQ(Describe(backend.Next("", -1)), "-6 0 0 ");
}

// Function 5's "start" of 7 is answered at once and no dialogue opens, so the next step call is
// out of order. The "#5" jump in function 4 enters function 5's steps without using that start
// value. Function 6 is not in the scenario.
TEST_F(DialogueTest, StartResultOtherThanContinueOpensNoDialogue) {
  ASSERT_EQ(Configure(), 0);
  Backend backend;
  EXPECT_EQ(backend.Start(5), 7);
  EXPECT_EQ(backend.Next().result, clisitef_sim::kOutOfOrder);
  EXPECT_EQ(backend.Start(6), clisitef_sim::kUnknownFunction);
}

// Once a dialogue has ended with a cancel, any further step call is out of order until a new
// start.
TEST_F(DialogueTest, EndedDialogueAcceptsNoMoreSteps) {
  ASSERT_EQ(Configure(), 0);
  Backend backend;
  ASSERT_EQ(backend.Start(1), 10000);
  backend.Next();
  EXPECT_EQ(backend.Next("", -1).result, -2);
  EXPECT_EQ(backend.Next().result, clisitef_sim::kOutOfOrder);
}

// Starting function 1 while function 2 is waiting abandons function 2. The first journal line
// after the clear records that abandonment.
TEST_F(DialogueTest, NewStartAbandonsTheDialogueInProgress) {
  ASSERT_EQ(Configure(), 0);
  Backend backend;
  ASSERT_EQ(backend.Start(2), 10000);
  backend.Next();
  ClearJournal();
  ASSERT_EQ(backend.Start(1), 10000);
  EXPECT_EQ(Describe(backend.Next()), "10000 21 -1 1:Um;2:Dois;3:Tres;");
  EXPECT_EQ(Journal().front(), "# function 2 abandoned: a new function was started");
}

// Under one configuration, each start draws a fresh NSU even though no transaction is finalised.
// This shows up in the QR text "qr-${nsu}" of function 3's first step.
TEST_F(DialogueTest, EachStartDrawsTheNextNsu) {
  ASSERT_EQ(Configure(), 0);
  Backend backend;
  for (const char* nsu : {"qr-000001", "qr-000002", "qr-000003"}) {
    ASSERT_EQ(backend.Start(3, "1,00", "QR=1"), 10000);
    EXPECT_EQ(backend.Next().buffer, nsu);
  }
}

}  // namespace
}  // namespace clisitef_sim_test
