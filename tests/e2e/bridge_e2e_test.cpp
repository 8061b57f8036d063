// The operator bridge through the running service: prompts, answers, cancellation, pinpad status.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "running_service.h"
#include "session_tokens.h"

namespace {

// Function 900: a menu; option 2 asks a yes/no question, then waits for the card (the library
// asks whether to interrupt on every poll). Function 901: waits first, then shows a menu.
constexpr char kScenario[] = R"({
  "functions": {
    "900": {"steps": [
      {"command": 21, "text": "1:Credito;2:Debito;", "answers": {"2": "debit"}, "otherwise": 11},
      {"label": "debit", "command": 20, "text": "CONFIRMA ?"},
      {"command": 23, "polls": 300},
      {"final": 12}
    ]},
    "901": {"steps": [
      {"command": 23, "polls": 30},
      {"command": 21, "text": "1:A;2:B;", "answers": {"1": 13, "2": 14}}
    ]}
  }
})";

// Each test gets its own scratch folder, a scenario file written into it, a running service that
// finds the scenario and its journal through its environment, one connected client and one open
// session; Until and Passed share passed_ across calls.
class BridgeEndToEnd : public ::testing::Test {
 protected:
  // Members are initialised in declaration order (scratch_, scenario_, service_, client_,
  // session_), and each initialiser uses the one before it: the service needs the scenario path,
  // the client needs the service, the session needs the client, so reordering the fields would
  // read members not yet built.
  BridgeEndToEnd()
      : scenario_(WriteScenario(scratch_)),
        service_({.environment = {"CLISITEF_SIM_SCENARIO=" + scenario_,
                                  "CLISITEF_SIM_JOURNAL=" + (scratch_ / "journal.txt").string()}}),
        client_(service_.Connect()),
        session_(OpenSession(*client_, SessionToken())) {}

  // Static so it can run in the initializer list before the object exists; the returned path is
  // what CLISITEF_SIM_SCENARIO carries.
  static std::string WriteScenario(const TempDir& dir) {
    WriteTextFile(dir / "scenario.json", kScenario);
    return (dir / "scenario.json").string();
  }

  void Start(const std::string& function) {
    client_->SendText(R"({"route":"/transaction","type":"transaction","session_uuid":")" +
                      session_ + R"(","operation":")" + function +
                      R"(","payer_name":"Maria","transaction_value":"10,00"})");
  }

  // Reads messages until one of `type` arrives (returned) or the result ends the operation. The
  // types of the messages passed over on the way are kept for Passed().
  json::Object Until(const std::string& type, std::vector<json::Object>* seen = nullptr) {
    // Returns only on the wanted type, a result or an error, so a wait for a prompt that never
    // comes ends at the operation's result instead of hanging.
    for (;;) {
      auto message = json::ParseObject(client_->ReadText(std::chrono::seconds(60)));
      if (!message) throw std::runtime_error("not JSON");
      if (seen != nullptr) seen->push_back(*message);
      const std::string got = message->Find("type")->Text();
      // A result or error returned while another type was awaited is also recorded here, so
      // Passed() shows it.
      if (got != type) passed_ += got + " ";
      if (got == type || got == "result" || got == "error") return *message;
      // Confirmation messages are answered on the spot, so the operation is not held waiting for
      // the cashier while the test waits for something else.
      if (got == "confirmation")
        client_->SendText(R"({"route":"/transaction","type":"confirmation"})");
    }
  }

  std::string Journal() { return ReadTextFile(scratch_ / "journal.txt"); }
  // The types of the messages Until passed over since the last call.
  std::string Passed() { return std::exchange(passed_, ""); }

  TempDir scratch_;
  std::string scenario_;
  RunningService service_;
  std::unique_ptr<WebSocketTestClient> client_;
  std::string session_;
  std::string passed_;
};

TEST_F(BridgeEndToEnd, MenuQuestionOtherRoutesAndACancellationDuringTheCardWait) {
  Start("900");
  const json::Object menu = Until("menu");
  // Clears what was passed before the menu, so the check after the question sees only messages
  // that came after the status query.
  Passed();
  ASSERT_EQ(
      menu.ToString(),
      R"({"type":"menu","title":"","options":["1:Credito","2:Debito"],"can_cancel":false,"back_menu":false})");
  // A request for another route while the menu waits: no reply, and the menu is not answered.
  client_->SendText(R"({"route":"/pinpad/status","type":"status","session_uuid":")" + session_ +
                    "\"}");
  // The answer has spaces and other letter case than the option "2:Debito"; the journal check
  // below expects Buffer="2", so the service matched it anyway and sent the option's number.
  client_->SendText(R"({"route":"/transaction","type":"menu","response":" 2:debito "})");
  const json::Object question = Until("question");
  EXPECT_EQ(Passed(), "");  // the status query got nothing
  EXPECT_EQ(question.Find("message")->Text(), "CONFIRMA ?");
  client_->SendText(R"({"route":"/transaction","type":"question","response":"Sim"})");
  const json::Object can_cancel = Until("can_cancel");
  EXPECT_EQ(can_cancel.ToString(), R"({"type":"can_cancel","can_cancel":true})");
  // Sent while the function waits for the card (command 23), the point at which the service
  // offered can_cancel.
  client_->SendText(R"({"route":"/transaction/cancel","type":"cancellation"})");
  const json::Object result = Until("result");
  EXPECT_EQ(result.Find("status")->Text(), "canceled") << result.ToString();
  EXPECT_EQ(Passed().find("status"), std::string::npos);
  // Nor later: the status query was dropped, not kept for after the operation.
  EXPECT_EQ(RepliesBeforeMarker(*client_), std::vector<std::string>{});

  const std::string journal = Journal();
  EXPECT_NE(journal.find("ContinuaFuncaoSiTefInterativo(Buffer=\"2\", TamanhoBuffer=20001, "
                         "Continua=0)"),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find("ContinuaFuncaoSiTefInterativo(Buffer=\"0\", TamanhoBuffer=20001, "
                         "Continua=0)"),
            std::string::npos)
      << journal;
  // Continua=-1 is how the cancellation reached the library; the next line checks that nothing was
  // confirmed.
  EXPECT_NE(journal.find("Continua=-1)"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("FinalizaTransacaoSiTefInterativo(Confirma=1"), std::string::npos);
}

TEST_F(BridgeEndToEnd, AMenuAnswerMatchingNoOptionCancelsTheMenu) {
  Start("900");
  Until("menu");
  // "3:Pix" matches none of the two options, so the menu is cancelled instead of answered.
  client_->SendText(R"({"route":"/transaction","type":"menu","response":"3:Pix"})");
  const json::Object result = Until("result");
  EXPECT_EQ(result.ToString(),
            R"({"type":"result","status":"canceled","message":"Transa\u00E7\u00E3o TEF )"
            R"(n\u00E3o realizada."})");
  EXPECT_NE(Journal().find("Continua=-1)"), std::string::npos) << Journal();
}

// The menu answer arrives during function 901's wait, before any menu exists; the journal's
// Buffer="2" shows it was held and used when the menu came.
TEST_F(BridgeEndToEnd, AnAnswerSentDuringAWaitIsKeptForTheNextPrompt) {
  Start("901");
  Until("can_cancel");
  client_->SendText(R"({"route":"/transaction","type":"menu","response":"2:B"})");
  std::vector<json::Object> seen;
  const json::Object result = Until("result", &seen);
  bool menu_shown = false;
  // `seen` holds every message read, the result included.
  for (const auto& message : seen) menu_shown |= message.Find("type")->Text() == "menu";
  EXPECT_TRUE(menu_shown);
  EXPECT_NE(Journal().find("ContinuaFuncaoSiTefInterativo(Buffer=\"2\""), std::string::npos)
      << Journal();
}

// The scenario's "pinpad" number is what the library reports: 1, 0 and -1 have their own replies,
// and an unknown 2 gives an empty status and message.
TEST(PinpadEndToEnd, StatusFollowsTheLibrary) {
  const struct {
    int library;
    const char* reply;
  } cases[] = {
      {1, R"({"type":"status","status":"connected","message":"PinPad conectado"})"},
      {0, R"({"type":"status","status":"disconnected","message":"Nenhum PinPad conectado"})"},
      {-1,
       R"({"type":"status","status":"error","message":"Erro na dll ou arquivo de configura\u00E7\u00E3o do PinPad"})"},
      {2, R"({"type":"status","status":"","message":""})"},
  };
  // A service per case, since the scenario reaches the service only through its environment at
  // start.
  for (const auto& c : cases) {
    TempDir scratch;
    WriteTextFile(scratch / "scenario.json", "{\"pinpad\":" + std::to_string(c.library) + "}");
    RunningService service(
        {.environment = {"CLISITEF_SIM_SCENARIO=" + (scratch / "scenario.json").string()}});
    auto client = service.Connect();
    const std::string session = OpenSession(*client, SessionToken());
    client->SendText(R"({"route":"/pinpad/status","type":"status","session_uuid":")" + session +
                     "\"}");
    EXPECT_EQ(client->ReadText(), c.reply) << c.library;
    // The same route with type "pinpad" instead of "status" is refused with an error naming the
    // field.
    client->SendText(R"({"route":"/pinpad/status","type":"pinpad","session_uuid":")" + session +
                     "\"}");
    EXPECT_EQ(client->ReadText(),
              R"({"type":"error","message":"Campo type diferente de pinpad."})");
  }
}

}  // namespace
