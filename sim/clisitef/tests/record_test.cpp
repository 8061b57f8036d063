// The record of transactions: what opens one, how finalisations settle it, what a restarted
// library finds in it, and what becomes of a transaction left open.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dynamic_library.h"
#include "sim_fixture.h"

namespace clisitef_sim_test {
namespace {

// Functions 3 to 9 give the mixes of fields that the first test's cases need. ${nsu} and ${auth}
// are filled in when the dialogue runs. "ABC 9" is a fixed NSU with a space. Function 7 ends with
// 51, function 8 adds field 56, and function 9 returns a receipt with no NSU field.
constexpr const char* kFunctions = R"({
  "3": {"steps": [{"command": 3, "text": "Aprovada"},
                  {"fields": {"133": "${nsu}", "135": "${auth}"}}, {"final": 0}]},
  "4": {"steps": [{"fields": {"134": "${nsu}"}}, {"final": 0}]},
  "5": {"steps": [{"fields": {"135": "${auth}"}}, {"final": 0}]},
  "6": {"steps": [{"fields": {"133": "ABC 9"}}, {"final": 0}]},
  "7": {"steps": [{"fields": {"133": "${nsu}"}}, {"final": 51}]},
  "8": {"steps": [{"fields": {"56": "REIMPRESSAO", "133": "${nsu}"}}, {"final": 0}]},
  "9": {"steps": [{"fields": {"121": "comprovante"}}, {"final": 0}]}
})";

// Builds one record line in the layout the library writes. Value, date and time are the same in
// every test here, and the document defaults to 43200, the one Play uses when none is given.
std::string Line(const std::string& nsu, int function, const std::string& state,
                 const std::string& document = "43200") {
  return "nsu=" + nsu + " function=" + std::to_string(function) +
         " value=12,50 date=20240305 time=120000 state=" + state + " document=" + document;
}

class RecordTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    UseScenario(WithFunctions(kFunctions));
  }

  // Swaps in a scenario with the same functions plus an openTransactions key. The policy is pasted
  // into the JSON as it is, so it must need no escaping.
  void UsePolicy(const std::string& policy) {
    UseScenario(R"({"openTransactions": ")" + policy + R"(", "functions": )" + kFunctions + "}");
  }

  // Runs function `function` to its end, answering every step with an empty buffer.
  static int Play(int function, const char* document = Backend::kDocument,
                  const Api& api = Api::Built()) {
    Backend backend(api);
    const int started = backend.Start(function, "12,50", "", document);
    // A start that does not continue is already the final result. For example, under the refused
    // policy it is -24, and no steps are run.
    if (started != clisitef_sim::kContinue) return started;
    // Every step gets an empty buffer and 0. The final code is read from the last step returned.
    return backend.Run([](const Step&) { return std::pair<std::string, int>("", 0); })
        .back()
        .result;
  }
};

TEST_F(RecordTest, ApprovedDialoguesWithAnNsuOpenATransaction) {
  const struct {
    const char* name;
    int function;
    int final;
    std::vector<std::string> record;
  } cases[] = {
      {"NSU in field 133", 3, 0, {Line("000001", 3, "open")}},
      {"NSU in field 134", 4, 0, {Line("000001", 4, "open")}},
      {"only an authorisation: the drawn NSU", 5, 0, {Line("000001", 5, "open")}},
      {"the scenario's own NSU, quoted", 6, 0, {Line("\"ABC 9\"", 6, "open")}},
      {"refused", 7, 51, {}},
      {"reprint", 8, 0, {}},
      {"receipt without an NSU", 9, 0, {}},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty record and a fresh configuration, so the NSU drawn is always
    // 000001 and earlier cases leave nothing behind.
    WriteRecord("");
    ASSERT_EQ(Configure(), 0);
    EXPECT_EQ(Play(c.function), c.final) << c.name;
    EXPECT_EQ(RecordLines(), c.record) << c.name;
  }
}

TEST_F(RecordTest, FinalisationSettlesTheTransactionOpenedUnderItsDocument) {
  ASSERT_EQ(Configure(), 0);
  ASSERT_EQ(Play(3, "43200"), 0);
  // This document holds a space and an escaped byte, so the record must write it quoted and
  // escaped, as the expected line below shows.
  ASSERT_EQ(Play(3, "NF 7\xE7"), 0);
  ASSERT_EQ(Play(3, "43202"), 0);
  // Read back from the file: the quoted document still names its transaction.
  ASSERT_EQ(Configure(), 0);
  ClearJournal();
  // Confirma 1 settles 000001 as confirmed and 0 settles 000002 as undone. Document 43202 is never
  // finalised, so 000003 stays open.
  EXPECT_EQ(api().finaliza(1, "43200", "20240305", "120005"), 0);
  EXPECT_EQ(api().finaliza(0, "NF 7\xE7", "20240305", "120005"), 0);
  // No note means each finalisation found an open transaction under its own document.
  EXPECT_EQ(Notes(), std::vector<std::string>{});
  EXPECT_EQ(RecordLines(), (std::vector<std::string>{Line("000001", 3, "confirmed"),
                                                     Line("000002", 3, "undone", "\"NF 7\\xE7\""),
                                                     Line("000003", 3, "open", "43202")}));
  // Written through a temporary file that is renamed: nothing else is left in the folder.
  std::set<std::string> files;
  // Lists every name left in the test folder after the three payments and two finalisations.
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    files.insert(entry.path().filename().string());
  }
  EXPECT_EQ(files, (std::set<std::string>{"journal.txt", "record.txt", "scenario.json"}));
}

// In every case below finaliza still returns 0. The irregularity shows only as a journal note, and
// a transaction already settled keeps its first state.
TEST_F(RecordTest, IrregularFinalisationsAreNotedAndAnswered0) {
  const struct {
    const char* name;
    bool pay;
    std::vector<std::pair<int, const char*>> finalisations;  // Confirma, Documento
    std::vector<std::string> notes;
    std::vector<std::string> record;
  } cases[] = {
      {"nothing open", false, {{1, "43200"}}, {"# finalisation with nothing open"}, {}},
      {"confirmed twice",
       true,
       {{1, "43200"}, {0, "43200"}},
       {"# NSU 000001 finalised again: already confirmed"},
       {Line("000001", 3, "confirmed")}},
      {"undone, then confirmed",
       true,
       {{0, "43200"}, {1, "43200"}},
       {"# NSU 000001 finalised again: already undone"},
       {Line("000001", 3, "undone")}},
      {"another document",
       true,
       {{1, "99"}},
       {"# NSU 000001 was opened under document \"43200\", finalised under \"99\""},
       {Line("000001", 3, "confirmed")}},
  };
  for (const auto& c : cases) {
    WriteRecord("");
    ASSERT_EQ(Configure(), 0);
    // Cases without a payment leave the record empty, so the finalisation finds nothing open.
    if (c.pay) {
      ASSERT_EQ(Play(3), 0) << c.name;
    }
    // Clearing the journal after the payment leaves only the finalisation's notes to compare.
    ClearJournal();
    // In the "another document" case, the one open transaction is still confirmed under document
    // 99; the mismatch only adds a note.
    for (const auto& [confirma, document] : c.finalisations) {
      EXPECT_EQ(api().finaliza(confirma, document, "20240305", "120005"), 0) << c.name;
    }
    EXPECT_EQ(Notes(), c.notes) << c.name;
    EXPECT_EQ(RecordLines(), c.record) << c.name;
  }
}

// The NSU counter goes on from the record instead of restarting at each configuration.
TEST_F(RecordTest, NsuGoesOnFromTheRecord) {
  ASSERT_EQ(Configure(), 0);
  ASSERT_EQ(Play(3), 0);
  // Configuring again reads 000001 back from the record, so the next payment draws 000002.
  ASSERT_EQ(Configure(), 0);
  ASSERT_EQ(Play(3), 0);
  EXPECT_EQ(RecordLines(),
            (std::vector<std::string>{Line("000001", 3, "open"), Line("000002", 3, "open")}));

  // The highest numbered NSU is 000041, so the next one is 000042. The quoted, non-numeric "ABC 9"
  // neither stops nor resets the count.
  WriteRecord(Line("000041", 3, "confirmed") + "\n" + Line("\"ABC 9\"", 6, "confirmed") + "\n");
  ASSERT_EQ(Configure(), 0);
  ASSERT_EQ(Play(3), 0);
  EXPECT_EQ(RecordLines().back(), Line("000042", 3, "open"));
}

TEST_F(RecordTest, RecordInTheLibrarysFolderOutlivesTheLoadedLibrary) {
  // Two copies in one folder: the second one loaded is a fresh library with nothing in memory.
  unsetenv("CLISITEF_SIM_RECORD");
  const auto dll = folder_ / "dll";
  std::filesystem::create_directory(dll);
  std::filesystem::copy_file(CLISITEF_SIM_LIBRARY, dll / "CliSiTef32I.dll");
  // The second name makes a separate library when loaded, with none of the first one's memory.
  std::filesystem::copy_file(CLISITEF_SIM_LIBRARY, dll / "CliSiTef32I-again.dll");

  const Api first = Api::Load((dll / "CliSiTef32I.dll").string());
  ASSERT_NE(first.handle, nullptr);
  ASSERT_EQ(Configure(first), 0);
  ASSERT_EQ(Play(3, "1001", first), 0);
  // Once the first library is freed, only the file carries 000001 forward.
  platform::FreeDynamicLibrary(first.handle);

  const Api again = Api::Load((dll / "CliSiTef32I-again.dll").string());
  ASSERT_NE(again.handle, nullptr);
  ASSERT_EQ(Configure(again), 0);
  // The fresh library finds the open transaction 000001 in the file.
  EXPECT_EQ(again.pendentes("20240305", nullptr), 1);
  ASSERT_EQ(Play(3, "1002", again), 0);
  ClearJournal();
  EXPECT_EQ(again.finaliza(1, "1001", "20240305", "120005"), 0);
  EXPECT_EQ(Notes(), std::vector<std::string>{});
  // Still one pending: 000001 is now confirmed and 000002, opened under 1002, is open.
  EXPECT_EQ(again.pendentes("20240305", nullptr), 1);
  platform::FreeDynamicLibrary(again.handle);

  // Reads the file directly to check what both libraries wrote.
  std::ifstream file(dll / "clisitef-record.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{Line("000001", 3, "confirmed", "1001"),
                                             Line("000002", 3, "open", "1002")}));
}

// configure_again runs Configure between the payment and the next start, so the policy meets the
// open transaction at configuration instead of at the start.
TEST_F(RecordTest, OpenTransactionPolicies) {
  const struct {
    const char* policy;  // "" leaves the key out
    bool configure_again;
    int start;
    std::vector<std::string> notes;
    const char* state;  // of the transaction left open
  } cases[] = {
      {"", false, 10000, {}, "open"},
      {"kept", true, 10000, {}, "open"},
      {"undone",
       false,
       10000,
       {"# NSU 000001 undone: still open when function 3 started"},
       "undone"},
      {"undone", true, 10000, {"# NSU 000001 undone: still open at configuration"}, "undone"},
      {"refused", false, -24, {"# function 3 refused: NSU 000001 is still open"}, "open"},
      {"refused", true, -24, {"# function 3 refused: NSU 000001 is still open"}, "open"},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.policy) + (c.configure_again ? ", configured" : "");
    // An empty policy loads the plain scenario, without the openTransactions key.
    if (*c.policy == '\0') {
      UseScenario(WithFunctions(kFunctions));
    } else {
      UsePolicy(c.policy);
    }
    WriteRecord("");
    ASSERT_EQ(Configure(), 0) << name;
    ASSERT_EQ(Play(3), 0) << name;
    // The payment leaves 000001 open. The journal is cleared after it so that only the policy's
    // note is compared.
    ClearJournal();
    if (c.configure_again) {
      ASSERT_EQ(Configure(), 0) << name;
    }
    Backend backend;
    // Under "refused" the start returns -24 and 000001 stays open. Under "undone" it is undone,
    // either at configuration or at this start, as the note says.
    EXPECT_EQ(backend.Start(3), c.start) << name;
    EXPECT_EQ(Notes(), c.notes) << name;
    // Only the first line, the transaction left open, is checked.
    EXPECT_EQ(RecordLines().front(), Line("000001", 3, c.state)) << name;
  }
}

TEST_F(RecordTest, RefusedPolicyStartsAgainOnceTheTransactionIsFinalised) {
  UsePolicy("refused");
  ASSERT_EQ(Configure(), 0);
  ASSERT_EQ(Play(3), 0);
  // While 000001 is open, the refused policy stops function 3 at its start.
  EXPECT_EQ(Play(3), clisitef_sim::kTransactionOpen);
  // Finalising under 43200, the document Play uses by default, settles 000001 and lifts the block.
  ASSERT_EQ(api().finaliza(1, "43200", "20240305", "120005"), 0);
  EXPECT_EQ(Play(3), 0);
}

TEST_F(RecordTest, PendingCountIsTheRecordsOpenTransactions) {
  ASSERT_EQ(Configure(), 0);
  // An empty record has nothing pending.
  EXPECT_EQ(api().pendentes("20240305", nullptr), 0);
  ASSERT_EQ(Play(3, "1"), 0);
  ASSERT_EQ(Play(3, "2"), 0);
  EXPECT_EQ(api().pendentes("20240305", nullptr), 2);
  // Undoing document 1 leaves only the transaction under document 2 open.
  ASSERT_EQ(api().finaliza(0, "1", "20240305", "120005"), 0);
  EXPECT_EQ(api().pendentes("20240305", "2"), 1);
  // Counted by the start's date and document, as a shop's library counts a fiscal receipt's.
  EXPECT_EQ(api().pendentes("20240305", "1"), 0);
  // Another date counts none, even with no document given.
  EXPECT_EQ(api().pendentes("20240306", nullptr), 0);

  // A scenario that gives the count answers it, whatever the record holds.
  UseScenario(R"({"pendingTransactions": 5})");
  // The count comes from pendingTransactions even though the record still holds one open
  // transaction.
  ASSERT_EQ(Configure(), 0);
  EXPECT_EQ(api().pendentes("20240305", nullptr), 5);

  // The built-in scenario counts the record.
  unsetenv("CLISITEF_SIM_SCENARIO");
  // With the variable unset, the built-in scenario counts the record again: one open transaction,
  // under document 2.
  ASSERT_EQ(Configure(), 0);
  EXPECT_EQ(api().pendentes("20240305", nullptr), 1);
}

// A host slow to take the confirmation: an engine stopped while it waits has confirmed nothing.
TEST_F(RecordTest, DelayedFinalisationSettlesNothingUntilItReturns) {
  // finalizationDelay holds finaliza for 1500 ms before it settles anything.
  UseScenario(R"({"finalizationDelay": 1500, "functions": )" + std::string(kFunctions) + "}");
  ASSERT_EQ(Configure(), 0);
  ASSERT_EQ(Play(3), 0);
  std::thread engine([&] { EXPECT_EQ(api().finaliza(1, "43200", "20240305", "120005"), 0); });
  // After 300 ms the engine thread is still inside the 1500 ms wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Answered during the wait, which holds nothing.
  EXPECT_EQ(api().pendentes("20240305", nullptr), 1);
  EXPECT_EQ(RecordLines(), std::vector<std::string>{Line("000001", 3, "open")});
  // Only after finaliza has returned does the record show the confirmation.
  engine.join();
  EXPECT_EQ(RecordLines(), std::vector<std::string>{Line("000001", 3, "confirmed")});
}

// Function 1 runs out of steps. Function 2's own final 7 is used when its steps end. Function 3
// goes on with "#4" into function 4, which runs out, so the note names function 4. Function 5 has
// no steps at all. Function 6 has only a final.
TEST_F(RecordTest, RunningOutOfStepsIsAnErrorUnlessTheDialogueGivesItsFinal) {
  UseScenario(WithFunctions(R"({
    "1": {"steps": [{"command": 3, "text": "a"}]},
    "2": {"final": 7, "steps": [{"command": 3, "text": "a"}]},
    "3": {"steps": [{"command": 3, "text": "a", "next": "#4"}]},
    "4": {"start": -3, "steps": [{"fields": {"133": "${nsu}"}}]},
    "5": {},
    "6": {"final": 0}
  })"));
  const struct {
    int function;
    int final;
    std::vector<std::string> notes;
  } cases[] = {
      {1, -23, {"# function 1 ran out of steps without a final step"}},
      {2, 7, {}},
      {3, -23, {"# function 4 ran out of steps without a final step"}},
      {5, -23, {"# function 5 ran out of steps without a final step"}},
      {6, 0, {}},
  };
  ASSERT_EQ(Configure(), 0);
  for (const auto& c : cases) {
    ClearJournal();
    EXPECT_EQ(Play(c.function), c.final) << c.function;
    EXPECT_EQ(Notes(), c.notes) << c.function;
  }
  // Function 4 puts ${nsu} into field 133 but ends with -23, and no case opens a record line.
  EXPECT_EQ(RecordLines(), std::vector<std::string>{}) << "an error opens no transaction";
}

TEST_F(RecordTest, RecordThatCannotBeReadRefusesTheConfiguration) {
  const struct {
    std::string line;
    const char* reason;
  } cases[] = {
      {Line("000001", 3, "maybe"), "line 2: unknown state \"maybe\""},
      {"nsu=000001 function=3 value=12,50 date=20240305 time=120000 state=open",
       "line 2: no document"},
      {Line("000001", 3, "open") + " colour=blue", "line 2: unknown key colour"},
      {Line("000001", 3, "open", "\"43200"), "line 2: a quoted value without its closing quote"},
      {"nsu=000001 function=x value=12,50", "line 2: function is not a number"},
  };
  for (const auto& c : cases) {
    WriteRecord(Line("000001", 3, "open") + "\n" + c.line + "\n");
    ClearJournal();
    // A record that cannot be read refuses configuration with the same code as a broken scenario.
    // The library stays unconfigured, so pinpad() answers kNotConfigured.
    EXPECT_EQ(Configure(), clisitef_sim::kConfigBrokenLibrary) << c.line;
    EXPECT_EQ(api().pinpad(), clisitef_sim::kNotConfigured) << c.line;
    // The note names the record's path and the reason, with its line.
    EXPECT_EQ(Notes().front(), "# record error: " + record_.string() + ": " + c.reason) << c.line;
  }
}

TEST_F(RecordTest, RecordThatCannotBeWrittenIsNotedAndTheLibraryGoesOn) {
  // The "missing" folder is never created, so every write of the record fails.
  const auto record = folder_ / "missing" / "record.txt";
  setenv("CLISITEF_SIM_RECORD", record.c_str(), 1);
  // Configuration still returns 0 when this record path does not exist.
  ASSERT_EQ(Configure(), 0);
  ClearJournal();
  EXPECT_EQ(Play(3), 0);
  const auto notes = Notes();
  ASSERT_EQ(notes.size(), 1u);
  const std::string prefix = "# record error: " + record.string() + ": cannot be written: ";
  // Only the prefix is compared; the text after "cannot be written: " is not checked.
  EXPECT_EQ(notes[0].substr(0, prefix.size()), prefix);
  // The transaction is still opened in memory, even though the file was never written.
  EXPECT_EQ(api().pendentes("20240305", nullptr), 1) << "kept in memory";
}

}  // namespace
}  // namespace clisitef_sim_test
