// Reversals checked against the record, as a host checks them: the built-in cancellation
// (function 200) and a scenario's own check step.
#include <map>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace clisitef_sim_test {
namespace {

// A confirmed payment (1), an undone one (2), one still open (3), one already reversed (4) by a
// reversal (5), and one whose reversal is still open (6, 7).
constexpr const char* kRecord =
    "nsu=000001 function=3 value=12,50 date=20240305 time=120000 state=confirmed document=1\n"
    "nsu=000002 function=3 value=12,50 date=20240305 time=120100 state=undone document=2\n"
    "nsu=000003 function=2 value=7,00 date=20240305 time=120200 state=open document=3\n"
    "nsu=000004 function=2 value=30,00 date=20240305 time=120300 state=reversed document=4\n"
    "nsu=000005 function=200 value=30,00 date=20240305 time=120400 state=confirmed document=5 "
    "reverses=000004\n"
    "nsu=000006 function=3 value=99,90 date=20240305 time=120500 state=confirmed document=6\n"
    "nsu=000007 function=200 value=0,00 date=20240305 time=120600 state=open document=7 "
    "reverses=000006\n";

// The menu buffer of function 200. Cancel checks it on every menu step before choosing option 1.
constexpr const char* kCancelMenu =
    "1:Cancelamento de Credito;2:Cancelamento de Debito;3:Cancelamento de Pix;";

class ReversalTest : public SimTest {
 protected:
  // Cancels through the built-in function 200 as a credit, typing `fields` (field code ->
  // answer); every step seen, the last one carrying the final code.
  std::vector<Step> Cancel(const std::map<int, std::string>& fields) {
    Backend backend;
    // A start that does not continue fails the test and returns no steps, which the callers' size
    // and back() checks rely on.
    if (backend.Start(200, "12,50", "") != clisitef_sim::kContinue) {
      ADD_FAILURE() << "function 200 did not start";
      return {};
    }
    return backend.Run([&](const Step& step) -> std::pair<std::string, int> {
      if (step.command == 21) {
        EXPECT_EQ(step.buffer, kCancelMenu);
        return {"1", 0};
      }
      if (step.command == 30 || step.command == 34) return {fields.at(step.field), 0};
      return {"", 0};
    });
  }
};

// Worked cases: "012,50" passes the amount check. "29022024" is a real date, since 2024 is a leap
// year. NSU "1" finds 000001. 000005 is itself a reversal, so it is "not a payment of the record",
// just like the unknown 000009. 000006 is refused because its reversal 000007 is open.
TEST_F(ReversalTest, BuiltInCancellationChecksTheOriginalPayment) {
  const struct {
    const char* value;  // field 146
    const char* date;   // field 515
    const char* nsu;    // field 516
    int final;
    const char* note;  // "" when accepted
  } cases[] = {
      {"12,50", "05032024", "000001", 0, ""},
      {"012,50", "29022024", "1", 0, ""},
      {"12,5", "05032024", "000001", 12,
       "# reversal refused: value \"12,5\" is not an amount like 12,50"},
      {"1250", "05032024", "000001", 12,
       "# reversal refused: value \"1250\" is not an amount like 12,50"},
      {"12.50", "05032024", "000001", 12,
       "# reversal refused: value \"12.50\" is not an amount like 12,50"},
      {"10,00", "05032024", "000001", 12,
       "# reversal refused: value \"10,00\" is not the payment's \"12,50\""},
      {"12,50", "30022024", "000001", 12,
       "# reversal refused: date \"30022024\" is not a valid DDMMYYYY date"},
      {"12,50", "05132024", "000001", 12,
       "# reversal refused: date \"05132024\" is not a valid DDMMYYYY date"},
      {"12,50", "2024-3-5", "000001", 12,
       "# reversal refused: date \"2024-3-5\" is not a valid DDMMYYYY date"},
      {"12,50", "05032024", "000009", 12,
       "# reversal refused: NSU \"000009\" is not a payment of the record"},
      {"12,50", "05032024", "000002", 12,
       "# reversal refused: NSU 000002 is undone, not confirmed"},
      {"7,00", "05032024", "000003", 12, "# reversal refused: NSU 000003 is open, not confirmed"},
      {"30,00", "05032024", "000004", 12,
       "# reversal refused: NSU 000004 is reversed, not confirmed"},
      {"30,00", "05032024", "000005", 12,
       "# reversal refused: NSU \"000005\" is not a payment of the record"},
      {"99,90", "05032024", "000006", 12, "# reversal refused: NSU 000006 has a reversal open"},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.value) + " " + c.date + " " + c.nsu;
    // Each case starts again from kRecord, whose highest NSU is 000007, so an accepted
    // cancellation opens 000008.
    WriteRecord(kRecord);
    ASSERT_EQ(Configure(), 0);
    ClearJournal();
    const auto steps = Cancel({{146, c.value}, {515, c.date}, {516, c.nsu}});
    ASSERT_GE(steps.size(), 2u) << name;
    EXPECT_EQ(steps.back().result, c.final) << name;
    const auto notes = Notes();
    if (*c.note == '\0') {
      EXPECT_EQ(notes, std::vector<std::string>{}) << name;
      // The first 41 characters run through "date=". Even for the answer "012,50" the new line
      // records the value as 12,50.
      EXPECT_EQ(RecordLines().back().substr(0, 41), "nsu=000008 function=200 value=12,50 date=")
          << name;
    } else {
      EXPECT_EQ(notes, std::vector<std::string>{c.note}) << name;
      // Refused as the NSU is answered, before the card is asked for.
      EXPECT_EQ(steps[steps.size() - 2].field, 516) << name;
      // kRecord's seven lines are left as they were.
      EXPECT_EQ(RecordLines().size(), 7u) << name << ": a refusal opens nothing";
    }
  }
}

// Confirming the reversal (1) marks the payment reversed and the reversal confirmed. Undoing it
// (0) leaves the payment confirmed and the reversal undone.
TEST_F(ReversalTest, FinalisedReversalDecidesWhetherThePaymentIsReversed) {
  const struct {
    int confirma;
    const char* payment;   // the original's line once the reversal is finalised
    const char* reversal;  // the reversal's line
  } cases[] = {
      {1, "nsu=000001 function=3 value=12,50 date=20240305 time=120000 state=reversed document=1",
       "nsu=000008 function=200 value=12,50 date=20240305 time=120000 state=confirmed "
       "document=43200 reverses=000001"},
      {0, "nsu=000001 function=3 value=12,50 date=20240305 time=120000 state=confirmed document=1",
       "nsu=000008 function=200 value=12,50 date=20240305 time=120000 state=undone "
       "document=43200 reverses=000001"},
  };
  for (const auto& c : cases) {
    WriteRecord(kRecord);
    ASSERT_EQ(Configure(), 0);
    // Opens 000008 under document 43200, reversing 000001.
    ASSERT_EQ(Cancel({{146, "12,50"}, {515, "05032024"}, {516, "000001"}}).back().result, 0);
    ASSERT_EQ(api().finaliza(c.confirma, "43200", "20240305", "120700"), 0);
    const auto record = RecordLines();
    ASSERT_EQ(record.size(), 8u);
    EXPECT_EQ(record.front(), c.payment);
    EXPECT_EQ(record.back(), c.reversal);
  }
  // The confirmed reversal is still in the record after the undone one: 000001 stays reversed.
  WriteRecord(kRecord);
  ASSERT_EQ(Configure(), 0);
  ASSERT_EQ(Cancel({{146, "12,50"}, {515, "05032024"}, {516, "000001"}}).back().result, 0);
  ASSERT_EQ(api().finaliza(1, "43200", "20240305", "120700"), 0);
  ClearJournal();
  // 000001 is now reversed, so a second cancellation ends with 12.
  EXPECT_EQ(Cancel({{146, "12,50"}, {515, "05032024"}, {516, "000001"}}).back().result, 12);
  EXPECT_EQ(Notes(),
            std::vector<std::string>{"# reversal refused: NSU 000001 is reversed, not confirmed"});
}

TEST_F(ReversalTest, ScenarioChoosesWhatItChecksAndWhereARefusalLeads) {
  // ${answer:516} is the NSU typed at field 516. A refusal goes to the step labelled "denied" in
  // function 1, and in function 2 it ends the dialogue with 30.
  UseScenario(WithFunctions(R"({
    "1": {"steps": [
      {"command": 30, "field": 516, "min": 1, "max": 12, "text": "NSU"},
      {"reversal": {"nsu": "${answer:516}"}, "refused": "denied"},
      {"fields": {"133": "${nsu}"}},
      {"final": 0},
      {"label": "denied", "command": 22, "text": "Cancelamento negado", "next": 77}
    ]},
    "2": {"steps": [
      {"command": 30, "field": 516, "min": 1, "max": 12, "text": "NSU"},
      {"reversal": {"nsu": "${answer:516}"}, "refused": 30},
      {"final": 0}
    ]}
  })"));
  // In function 1 an accepted NSU leads to field 133 holding the new 000008. An unknown NSU "9"
  // leads to the "denied" message and then ends with 77. In function 2 both "9" and "6" (whose
  // reversal 000007 is open) end with 30.
  const struct {
    int function;
    const char* nsu;
    std::vector<std::string> seen;  // buffers handed out after the NSU, and the final code
    int final;
  } cases[] = {
      {1, "000001", {"000008"}, 0},
      {1, "9", {"Cancelamento negado"}, 77},
      {2, "9", {}, 30},
      {2, "6", {}, 30},
      {2, "000001", {}, 0},
  };
  for (const auto& c : cases) {
    WriteRecord(kRecord);
    ASSERT_EQ(Configure(), 0);
    Backend backend;
    ASSERT_EQ(backend.Start(c.function), clisitef_sim::kContinue);
    // The first step asks for field 516.
    ASSERT_EQ(backend.Next().field, 516);
    std::vector<std::string> seen;
    Step step = backend.Next(c.nsu);
    // Collects each buffer handed out until a result other than continue ends the dialogue.
    for (; step.result == clisitef_sim::kContinue; step = backend.Next()) {
      seen.push_back(step.buffer);
    }
    EXPECT_EQ(seen, c.seen) << c.function << " " << c.nsu;
    EXPECT_EQ(step.result, c.final) << c.function << " " << c.nsu;
  }
}

}  // namespace
}  // namespace clisitef_sim_test
