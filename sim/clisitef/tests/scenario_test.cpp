// Loading scenarios: where they come from, what they set, and how a bad one is reported.

#include <fstream>

#include "dynamic_library.h"
#include "sim_fixture.h"

namespace clisitef_sim_test {
namespace {

using ScenarioTest = SimTest;

TEST_F(ScenarioTest, BuiltInDefaultWithoutFileOrVariable) {
  // The journal starts with the source of the scenario, then logs each call with its arguments and
  // result.
  EXPECT_EQ(Configure(), 0);
  EXPECT_EQ(api().pinpad(), 1);
  EXPECT_EQ(Journal(),
            (std::vector<std::string>{
                "# scenario: built-in default",
                "ConfiguraIntSiTefInterativoEx(EnderecoIP=\"127.0.0.1\", CodigoLoja=\"00000000\", "
                "NumeroTerminal=\"SE000001\", Reservado=0, "
                "ParametrosAdicionais=\"[];{ValorIncluiTaxa=0;};\") = 0",
                "VerificaPresencaPinPad() = 1"}));
}

TEST_F(ScenarioTest, FileNamedByVariableSetsTheSimpleResults) {
  // The scenario text may hold comments and a trailing comma. The path returned is the one the
  // journal names.
  const std::string path = UseScenario(R"({
    // comments are allowed
    "configuration": 4, "pinpad": 0, "pendingTransactions": 3, "pinpadMessage": 7,
    "readCard": {"result": 5, "track1": "T1", "track2": "T2"},
  })");
  EXPECT_EQ(Configure(), 4);  // a code that is no failure leaves the library configured
  EXPECT_EQ(api().pinpad(), 0);
  EXPECT_EQ(api().pendentes("20240305", nullptr), 3);
  EXPECT_EQ(api().escreve_mensagem("ID Amigo"), 7);
  // The buffers start filled, so the checks below show that le_cartao overwrote both tracks.
  char message[clisitef_sim::kCardMessageSize] = "Passe o cartao";
  char track1[clisitef_sim::kTrackSize] = "x";
  char track2[clisitef_sim::kTrackSize] = "y";
  // Returns readCard.result, 5, and copies track1 and track2 into the caller's buffers.
  EXPECT_EQ(api().le_cartao(message, track1, track2, 30, 0), 5);
  EXPECT_STREQ(track1, "T1");
  EXPECT_STREQ(track2, "T2");
  EXPECT_EQ(Journal().front(), "# scenario: " + path);
}

TEST_F(ScenarioTest, ConfigurationFailureCodesLeaveTheLibraryUnconfigured) {
  // Each code is returned as it is, and with each of these pinpad() then answers kNotConfigured.
  for (int code : {1, 2, 3, 6, 7, 8, 10, 11, 12, 13}) {
    UseScenario("{\"configuration\": " + std::to_string(code) + "}");
    EXPECT_EQ(Configure(), code);
    EXPECT_EQ(api().pinpad(), clisitef_sim::kNotConfigured) << "configuration " << code;
  }
  // These codes, including 14 and -1, leave the library configured, so pinpad() gives the default
  // answer 1.
  for (int code : {0, 4, 5, 9, 14, -1}) {
    UseScenario("{\"configuration\": " + std::to_string(code) + "}");
    EXPECT_EQ(Configure(), code);
    EXPECT_EQ(api().pinpad(), 1) << "configuration " << code;
  }
}

TEST_F(ScenarioTest, FileBesideTheLibraryWhenNoVariable) {
  // A copy of the library in our own folder, so the real dll folder is left alone.
  const auto copy = folder_ / "CliSiTef32I.dll";
  std::filesystem::copy_file(CLISITEF_SIM_LIBRARY, copy);
  // Without the variable, the scenario is looked for under this name in the loaded library's
  // folder.
  std::ofstream(folder_ / "clisitef-scenario.json") << R"({"pinpad": -1})";
  const Api beside = Api::Load(copy.string());
  ASSERT_NE(beside.handle, nullptr);
  EXPECT_EQ(Configure(beside), 0);
  EXPECT_EQ(beside.pinpad(), -1);
  // The journal names the file found beside the copy.
  EXPECT_EQ(Journal().front(), "# scenario: " + (folder_ / "clisitef-scenario.json").string());
  platform::FreeDynamicLibrary(beside.handle);
}

// One broken scenario and the journal message expected after its file name.
struct BadScenario {
  const char* json;
  const char* message;  // after "<file>: "
};

TEST_F(ScenarioTest, BadFilesAreReportedAndRefused) {
  // Syntax errors report a line and column. Other errors name the key by a dotted path with step
  // indices, for example functions.0.steps[1].refused for the second step of function 0.
  const BadScenario cases[] = {
      {"{", "line 1, column 2: Missing a name for object member."},
      {"{\n  \"pinpad\": 1\n  \"x\": 2}",
       "line 3, column 3: Missing a comma or '}' after an "
       "object member."},
      {"[]", "the scenario must be a JSON object"},
      {R"({"pinpda": 1})", "pinpda: unknown key"},
      {R"({"pinpad": "1"})", "pinpad: expected an integer"},
      {R"({"functions": []})", "functions: expected an object"},
      {R"({"functions": {"x": {}}})", "functions.x: a function code must be a decimal number"},
      {R"({"functions": {"0": {"steps": [{"text": "a"}]}}})",
       "functions.0.steps[0]: a step needs \"command\", \"fields\", \"final\" or \"reversal\""},
      {R"({"functions": {"0": {"steps": [{"command": 3, "colour": 1}]}}})",
       "functions.0.steps[0].colour: unknown key"},
      {R"({"functions": {"0": {"steps": [{"command": 3, "next": "nowhere"}]}}})",
       "functions.0.steps[0].next: no step labelled \"nowhere\""},
      {R"({"functions": {"0": {"steps": [{"command": 21, "answers": {"1": "#7"}}]}}})",
       "functions.0.steps[0].answers.1: no function \"7\" to continue with"},
      {R"({"functions": {"0": {"steps": [{"command": 3, "cancel": true}]}}})",
       "functions.0.steps[0].cancel: expected a final code (integer) or a step label (string)"},
      {R"({"functions": {"0": {"steps": [{"final": 10000}]}}})",
       "functions.0.steps[0].final: 10000 is not a final code"},
      {R"({"functions": {"0": {"steps": [{"command": 3, "polls": 2}]}}})",
       "functions.0.steps[0].polls: only a command 23 step polls"},
      {R"({"functions": {"0": {"steps": [{"command": 23, "polls": 0}]}}})",
       "functions.0.steps[0].polls: must be at least 1"},
      {R"({"functions": {"0": {"steps": [{"command": 30, "min": 5, "max": 2}]}}})",
       "functions.0.steps[0]: min and max must satisfy 0 <= min <= max <= 32767"},
      {R"({"functions": {"0": {"steps": [{"label": "a", "command": 3}, {"label": "a", "final": 0}]}}})",
       "functions.0: label \"a\" given twice"},
      {R"({"functions": {"0": {"steps": [{"command": 3, "text": "${nothing}"}]}}})",
       "functions.0.steps[0].text: unknown variable \"nothing\""},
      {R"({"functions": {"0": {"steps": [{"command": 3, "text": "R$ ${value"}]}}})",
       "functions.0.steps[0].text: \"${\" without its \"}\""},
      {R"({"functions": {"0": {"steps": [{"command": 3, "set": {"value": "1"}}]}}})",
       "functions.0.steps[0].set.value: not a name a scenario may set"},
      {R"({"functions": {"0": {"steps": [{"fields": {}}]}}})",
       "functions.0.steps[0].fields: expected an object with at least one field"},
      {R"({"functions": {"0": {"steps": [{"command": 3, "if": {"colour": "x"}}]}}})",
       "functions.0.steps[0].if.colour: unknown variable \"colour\""},
      {R"({"openTransactions": "forgotten"})",
       "openTransactions: expected \"kept\", \"undone\" or \"refused\""},
      {R"({"functions": {"0": {"steps": [{"command": 3, "delay": -1}]}}})",
       "functions.0.steps[0].delay: must be 0 to 600000 milliseconds"},
      {R"({"finalizationDelay": 600001})", "finalizationDelay: must be 0 to 600000 milliseconds"},
      {R"({"functions": {"0": {"steps": [{"command": 23, "interruptible": 0}]}}})",
       "functions.0.steps[0].interruptible: expected true or false"},
      {R"({"functions": {"0": {"steps": [{"reversal": {"value": "1,00"}}]}}})",
       "functions.0.steps[0].reversal: needs \"nsu\""},
      {R"({"functions": {"0": {"steps": [{"reversal": {"nsu": "1", "when": "x"}}]}}})",
       "functions.0.steps[0].reversal.when: unknown key"},
      {R"({"functions": {"0": {"steps": [{"label": "a", "command": 3},
                                          {"reversal": {"nsu": "1"}, "refused": "a"}]}}})",
       "functions.0.steps[1].refused: a check can only go on to a later step of its dialogue, "
       "or end"},
      {R"({"functions": {"0": {"steps": [{"command": 3, "text": "a\x00b"}]}}})",
       "functions.0.steps[0].text: a text cannot hold a zero byte"},
      {R"({"readCard": {"track1": "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"}})",
       "readCard.track1: longer than 128 bytes"},
  };
  for (const BadScenario& bad : cases) {
    // The journal is cleared for each case, so its first line is this scenario's error.
    ClearJournal();
    const std::string path = UseScenario(bad.json);
    EXPECT_EQ(Configure(), clisitef_sim::kConfigBrokenLibrary) << bad.json;
    EXPECT_EQ(api().pinpad(), clisitef_sim::kNotConfigured) << bad.json;
    const auto journal = Journal();
    ASSERT_FALSE(journal.empty()) << bad.json;
    EXPECT_EQ(journal.front(), "# scenario error: " + path + ": " + bad.message) << bad.json;
  }
}

TEST_F(ScenarioTest, BadRegularExpressionIsNamed) {
  const std::string path =
      UseScenario(R"({"functions": {"0": {"steps": [{"command": 3, "if": {"value": "("}}]}}})");
  EXPECT_EQ(Configure(), clisitef_sim::kConfigBrokenLibrary);
  const std::string prefix =
      "# scenario error: " + path + ": functions.0.steps[0].if.value: not a regular expression: ";
  // Only the prefix is compared; the text after "not a regular expression: " is not checked.
  EXPECT_EQ(Journal().front().substr(0, prefix.size()), prefix);
}

TEST_F(ScenarioTest, OverlongRegularExpressionIsRefusedBeforeItIsCompiled) {
  const auto scenario = [](const std::string& pattern) {
    return R"({"functions": {"0": {"steps": [{"command": 3, "if": {"value": ")" + pattern +
           R"("}}]}}})";
  };
  // "^" plus 998 letters plus "$" makes exactly 1000 characters, the longest pattern accepted.
  UseScenario(scenario("^" + std::string(998, 'a') + "$"));
  EXPECT_EQ(Configure(), 0) << "a pattern of 1000 characters";
  // Either would overflow the stack of the regular expression compiler in a sanitizer build.
  for (const std::string& pattern :
       {std::string(1001, 'a'), std::string(5000, '(') + "a" + std::string(5000, ')')}) {
    ClearJournal();
    const std::string path = UseScenario(scenario(pattern));
    EXPECT_EQ(Configure(), clisitef_sim::kConfigBrokenLibrary) << pattern.size();
    EXPECT_EQ(Journal().front(), "# scenario error: " + path +
                                     ": functions.0.steps[0].if.value: longer than 1000 bytes");
  }
}

TEST_F(ScenarioTest, MissingFileIsReported) {
  const std::string path = (folder_ / "absent.json").string();
  setenv("CLISITEF_SIM_SCENARIO", path.c_str(), 1);
  EXPECT_EQ(Configure(), clisitef_sim::kConfigBrokenLibrary);
  // The error ends with the system's message for a file that is absent.
  EXPECT_EQ(Journal().front(),
            "# scenario error: " + path + ": cannot be read: No such file or directory");
}

TEST_F(ScenarioTest, ShippedDefaultFileIsTheBuiltInOne) {
  // The documented file parses on its own and behaves like the compiled-in scenario.
  setenv("CLISITEF_SIM_SCENARIO", CLISITEF_SIM_DEFAULT_SCENARIO, 1);
  EXPECT_EQ(Configure(), 0);
  Backend backend;
  // Function 111 ends straight away with 0 from Start itself, while 999 and 5 are not functions of
  // this scenario.
  EXPECT_EQ(backend.Start(111), 0);
  EXPECT_EQ(backend.Start(999), clisitef_sim::kUnknownFunction);
  EXPECT_EQ(backend.Start(5), clisitef_sim::kUnknownFunction);
}

}  // namespace
}  // namespace clisitef_sim_test
