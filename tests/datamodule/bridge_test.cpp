/*
 * Tests the data module's handlers for the TEF engine's events against a fake client connection.
 * Each test queues the browser's JSON answers with Answer and calls a handler or the bridge
 * directly. It then checks the output parameters, the JSON prompts that TakeSent collects, the log
 * and the bridge's cancellation state. TDmSitef runs on a fixed clock that the sleeper moves, so
 * countdowns end at once and elapsed time can be checked. A prompt that must read an answer and
 * finds the queue empty treats the connection as lost.
 */
#include <gtest/gtest.h>

#include <thread>

#include "dm_test_peer.h"
#include "fake_client_channel.h"
#include "temp_dir.h"

namespace {

using Replies = std::vector<std::string>;
using enum TYrCliSiTefOperacaoMensagem;

// Sleeping moves the test's clock instead of the thread.
class ClockSleeper final : public platform::Sleeper {
 public:
  explicit ClockSleeper(platform::FixedClock& clock) : clock_(clock) {}
  // Const, as Sleeper requires; it moves the referenced clock, not itself.
  void Sleep(std::chrono::milliseconds duration) const override {
    clock_.Set(clock_.Now() + duration);
  }

 private:
  platform::FixedClock& clock_;
};

// The data module serving one connection inside a TEF function, with a clock that the countdown's
// sleeps move forward.
class BridgeTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, which this relies on: dir_ before config_, clock_
  // before sleeper_, channel_ before scope_. dm_ is built last, in the body, from the finished
  // environment.
  BridgeTest() : config_(dir_ / "none.ini"), scope_(channel_) {
    DataModuleEnvironment environment;
    environment.base_dir = dir_.path();
    environment.config = &config_;
    environment.clock = &clock_;
    // Each log line the module writes is kept in order, for tests that compare the whole log.
    environment.log = [this](const std::string& line) { log_.push_back(line); };
    environment.sleeper = &sleeper_;
    dm_ = std::make_unique<TDmSitef>(environment);
  }

  OperatorBridge& bridge() { return TDmSitefTestPeer::Bridge(*dm_); }

  // Queued answers are read oldest first by the next prompt or poll.
  void Answer(const std::string& message) { channel_.incoming.push_back(message); }

  TempDir dir_;
  platform::ProfileFile config_;
  // The start time; tests compare Now() with it to show that no countdown ran.
  platform::FixedClock clock_{platform::FromLocalParts({2026, 12, 9, 10, 0, 0})};
  ClockSleeper sleeper_{clock_};
  FakeClientChannel channel_;
  ConnectionLink::Scope scope_;
  std::vector<std::string> log_;
  std::unique_ptr<TDmSitef> dm_;
};

// Sent when a menu answer asks to go back, when a field answer is neither typed nor going back, or
// when a cancellation arrives while a menu waits. "Sim" confirms it and "Não" lets the prompt go
// on.
const std::string kConfirmCancel =
    R"({"type":"question","message":"Deseja realmente cancelar esta opera\u00E7\u00E3o?","options":["Sim","N\u00E3o"],"can_cancel":false})";

// The answer is matched against whole option lines, ignoring case and the blanks around it. "
// 2:debito " selects 1 and "1:CRÉDITO" selects 0. The unknown "3:Pix" gives -1, and an answer of
// another type leaves the value untouched.
TEST_F(BridgeTest, MenuAnswersSelectByLineIgnoringCase) {
  const struct {
    std::string answer;
    int selected;
  } cases[] = {
      {R"({"route":"/transaction","type":"menu","response":" 2:debito "})", 1},
      {R"({"route":"/transaction","type":"menu","response":"1:CRÉDITO"})", 0},
      {R"({"route":"/transaction","type":"menu","response":"3:Pix"})", -1},
      {R"({"route":"/transaction","type":"collect","response":"1:Crédito"})", 5},
  };
  for (const auto& c : cases) {
    Answer(c.answer);
    // Reset to 5 each round so that an untouched result shows.
    int selected = 5;
    bool back = false;
    dm_->YrCliSiTefExibeMenu("Escolha", {"1:Crédito", "2:Debito"}, selected, back);
    EXPECT_EQ(selected, c.selected) << c.answer;
    EXPECT_FALSE(back);
    EXPECT_EQ(
        channel_.TakeSent(),
        Replies{
            R"({"type":"menu","title":"Escolha","options":["1:Cr\u00E9dito","2:Debito"],"can_cancel":false,"back_menu":false})"})
        << c.answer;
  }
}

TEST_F(BridgeTest, LeavingAMenuAsksToConfirmTheCancellation) {
  // back_menu true sends the cancel question; its "Sim" answer sets back and leaves selected
  // unchanged.
  Answer(R"({"route":"/transaction","type":"menu","response":" ","back_menu":true})");
  Answer(R"({"route":"/transaction","type":"question","response":"Sim"})");
  int selected = 0;
  bool back = false;
  dm_->YrCliSiTefExibeMenu("T", {"1:A"}, selected, back);
  EXPECT_TRUE(back);
  EXPECT_EQ(selected, 0);
  EXPECT_FALSE(bridge().Cancelled());  // a question answered clears it
  EXPECT_EQ(channel_.TakeSent().back(), kConfirmCancel);

  // Here a confirmation follows an empty, non-back menu answer: back stays false and the bridge
  // ends cancelled.
  Answer(R"({"route":"/transaction","type":"menu","response":"","back_menu":false})");
  Answer(R"({"route":"/transaction","type":"confirmation"})");
  back = false;
  dm_->YrCliSiTefExibeMenu("T", {"1:A"}, selected, back);
  EXPECT_FALSE(back);
  EXPECT_TRUE(bridge().Cancelled());  // a confirmation keeps it
}

TEST_F(BridgeTest, FieldPromptsAndTheirAnswers) {
  platform::AnsiString resposta = "old";
  bool typed = true, back = true;
  // typed may come as the text "true"; the UTF-8 response reaches the AnsiString as single bytes,
  // "ç" as 0xE7 and "ã" as 0xE3.
  Answer(R"({"route":"/transaction","type":"collect","typed":"true","response":"Joção 1234"})");
  dm_->YrCliSiTefObtemCampo("Valor", 1, 12, 146, TYrCliSiTefCliSiTefOperacaoCampo::tcSeguranca,
                            resposta, typed, back);
  EXPECT_EQ(resposta, "Jo\xE7\xE3o 1234");
  EXPECT_EQ(
      channel_.TakeSent(),
      Replies{
          R"({"type":"collect","title":"Valor","minimum_size":1,"maximum_size":12,"field_type":146,"field_operation":"seguran\u00E7a","can_cancel":false,"back_menu":true,"typed":true})"});

  resposta = "kept";
  typed = false;
  back = false;
  // An answer that is not typed but asks to go back sets back and keeps resposta without the
  // cancel question; only the collect prompt is sent.
  Answer(R"({"route":"/transaction","type":"collect","typed":false,"back_menu":true})");
  dm_->YrCliSiTefObtemCampo("X", 0, 2, 505, TYrCliSiTefCliSiTefOperacaoCampo::tcString, resposta,
                            typed, back);
  EXPECT_TRUE(back);
  EXPECT_FALSE(typed);
  EXPECT_EQ(resposta, "kept");
  EXPECT_FALSE(bridge().Cancelled());
  EXPECT_EQ(channel_.TakeSent().size(), 1u);

  back = false;
  typed = true;
  // Neither typed nor going back, so the cancel question follows, and the queued "Não" answers it.
  Answer(R"({"route":"/transaction","type":"collect","typed":"false","back_menu":"false"})");
  Answer(R"({"route":"/transaction","type":"question","response":"Não"})");
  dm_->YrCliSiTefObtemCampo("X", 0, 2, 505, TYrCliSiTefCliSiTefOperacaoCampo::tcCurrency, resposta,
                            typed, back);
  EXPECT_FALSE(back);
  EXPECT_TRUE(typed);  // "Não": the field goes on
  EXPECT_FALSE(bridge().Cancelled());
  EXPECT_EQ(channel_.TakeSent().back(), kConfirmCancel);

  Answer(R"({"route":"/transaction","type":"collect","typed":"false","back_menu":"false"})");
  Answer(R"({"route":"/transaction","type":"question","response":"Sim"})");
  dm_->YrCliSiTefObtemCampo("X", 0, 2, 505, TYrCliSiTefCliSiTefOperacaoCampo::tcCurrency, resposta,
                            typed, back);
  EXPECT_FALSE(typed);  // "Sim": the library is told the field was cancelled
  EXPECT_FALSE(bridge().Cancelled());
}

TEST_F(BridgeTest, MissingAnswerKeysLeaveTheHandler) {
  // Without the typed key the handler throws runtime_error with the module's message instead of
  // returning.
  Answer(R"({"route":"/transaction","type":"collect"})");
  platform::AnsiString resposta;
  bool typed = false, back = false;
  try {
    dm_->YrCliSiTefObtemCampo("X", 0, 2, 505, TYrCliSiTefCliSiTefOperacaoCampo::tcString, resposta,
                              typed, back);
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Campo typed nao encontrado.");
  }
}

TEST_F(BridgeTest, OtherMessagesAreDroppedWhileAPromptWaits) {
  // While the menu waits, messages off the /transaction route are skipped. Only the one with no
  // route at all gets an error reply; the text that is not JSON gets none.
  Answer(R"({"route":"/pinpad/status","type":"status","session_uuid":"x"})");
  Answer(R"({"type":"menu","response":"1:A"})");
  Answer("not json at all");
  Answer(R"({"route":"/version","type":"version","category":"service_exe"})");
  Answer(R"({"route":"/transaction","type":"menu","response":"2:B"})");
  int selected = -1;
  bool back = false;
  dm_->YrCliSiTefExibeMenu("T", {"1:A", "2:B"}, selected, back);
  EXPECT_EQ(selected, 1);
  EXPECT_FALSE(bridge().Cancelled());
  const auto sent = channel_.TakeSent();
  ASSERT_EQ(sent.size(), 2u);  // the menu, and the error for the message without a route
  EXPECT_EQ(sent[1], R"({"type":"error","message":"Campo route nao encontrado."})");
}

TEST_F(BridgeTest, ACancellationRequestEndsTheWaitEmpty) {
  // A cancellation message ends the wait with an empty string, even without SetCanCancel.
  Answer(R"({"route":"/transaction/cancel","type":"cancellation"})");
  EXPECT_EQ(bridge().WaitClientResponse(), "");
}

TEST_F(BridgeTest, QuestionsAndConfirmations) {
  const struct {
    TYrCliSiTefOperacaoMensagem operation;
    std::string answer;
    TModalResult result;
    std::string sent;
  } cases[] = {
      {opmYesNo, R"({"route":"/transaction","type":"question","response":"Sim"})", mrYes,
       R"({"type":"question","message":"M","options":["Sim","N\u00E3o"],"can_cancel":false})"},
      {opmYesNo, R"({"route":"/transaction","type":"question","response":"Não"})", mrNo, ""},
      {opmYesNoCustom, R"({"route":"/transaction","type":"question","response":"Reimprimir"})",
       mrOk,
       R"({"type":"question","message":"M","options":["Sim","N\u00E3o","Reimprimir"],"can_cancel":false})"},
      {opmYesNo, R"({"route":"/transaction","type":"question","response":"sim"})", 3, ""},
      {opmOK, R"({"route":"/transaction","type":"confirmation"})", mrNone,
       R"({"type":"confirmation","message":"M","options":["Ok"],"can_cancel":false})"},
      {opmOK, R"({"route":"/transaction","type":"menu"})", 3, ""},
  };
  // result is reset to 3 each round. Lower-case "sim" matches nothing and a menu answer to an OK
  // message leaves 3, while the custom third option gives mrOk.
  for (const auto& c : cases) {
    Answer(c.answer);
    TModalResult result = 3;
    dm_->YrCliSiTefExibeMsg(c.operation, "M", result);
    EXPECT_EQ(result, c.result) << c.answer;
    const auto sent = channel_.TakeSent();
    ASSERT_EQ(sent.size(), 1u) << c.answer;
    // An empty expected text checks the count only.
    if (!c.sent.empty()) {
      EXPECT_EQ(sent[0], c.sent);
    }
  }
}

TEST_F(BridgeTest, NoticesThatWaitForNothing) {
  TModalResult result = 0;
  // The two removals together send one empty message, and no notice reads an answer. The QR data's
  // "/" goes out escaped as "\/".
  dm_->YrCliSiTefExibeMsg(opmRemoverMsgCliente, "x", result);
  dm_->YrCliSiTefExibeMsg(opmRemoverMsgOperador, "", result);
  dm_->YrCliSiTefExibeMsg(opmExibirMsgCliente, "Insira o cartão", result);
  dm_->YrCliSiTefExibeQRCode("00020101021226/x");
  EXPECT_EQ(
      channel_.TakeSent(),
      (Replies{
          R"({"type":"message","message":"","options":[],"can_cancel":false})",
          R"({"type":"message","message":"Insira o cart\u00E3o","options":[],"can_cancel":false})",
          R"({"type":"qrcode","data":"00020101021226\/x"})"}));
}

TEST_F(BridgeTest, LostConnectionAndExceptMessages) {
  // The confirmation answers the lost-connection notice: result becomes mrNone and the bridge is
  // cancelled.
  Answer(R"({"route":"/transaction","type":"confirmation"})");
  ASSERT_TRUE(TDmSitefTestPeer::ClaimEngine(*dm_));
  TModalResult result = 9;
  dm_->YrCliSiTefExibeMsg(opmOK, "Sem conexao SiTef", result);
  EXPECT_EQ(result, mrNone);
  EXPECT_TRUE(bridge().Cancelled());
  EXPECT_TRUE(TDmSitefTestPeer::EngineClaimed(
      *dm_));  // the operation keeps its claim on the engine to its end

  // A new function begins before the opmExcept notice, which goes out as a confirmation with no
  // options and also leaves the bridge cancelled.
  bridge().BeginFunction();
  Answer(R"({"route":"/transaction","type":"confirmation"})");
  dm_->YrCliSiTefExibeMsg(opmExcept, "Falha", result);
  EXPECT_TRUE(bridge().Cancelled());
  EXPECT_EQ(channel_.TakeSent().back(),
            R"({"type":"confirmation","message":"Falha","options":[],"can_cancel":false})");
}

// A browser that has gone answers nothing: every prompt ends at once with the answer that loses
// nothing, and nothing more is sent or read on its connection.
TEST_F(BridgeTest, PromptsOfALostConnectionEndWithTheAnswerThatLosesNothing) {
  TModalResult result = mrYes;
  // With the queue empty the read fails; the module logs the loss and marks the client
  // disconnected.
  dm_->YrCliSiTefExibeMsg(opmYesNo, "M", result);  // nothing to read: the connection is gone
  EXPECT_EQ(result, mrNo);
  EXPECT_FALSE(dm_->ClientConnected());
  EXPECT_EQ(channel_.TakeSent().size(), 1u);  // the question; no error reply after it

  // Once disconnected no handler reads: the menu gives -1, the field reports typed false, the wait
  // asks to interrupt, and the queued answer stays.
  Answer(R"({"route":"/transaction","type":"menu","response":"1:A"})");  // never read now
  int selected = 0;
  bool back = false;
  dm_->YrCliSiTefExibeMenu("T", {"1:A"}, selected, back);
  EXPECT_EQ(selected, -1);
  platform::AnsiString field = "x";
  bool typed = true;
  dm_->YrCliSiTefObtemCampo("Campo", 0, 10, 0, TYrCliSiTefCliSiTefOperacaoCampo::tcString, field,
                            typed, back);
  EXPECT_FALSE(typed);
  bool interrupt = false;
  dm_->YrCliSiTefAguardaResp("23", 0, interrupt);
  EXPECT_TRUE(interrupt);
  EXPECT_TRUE(channel_.TakeSent().empty());
  EXPECT_EQ(channel_.incoming.size(), 1u);
  EXPECT_EQ(log_.front(), "Conexão perdida: Connection closed gracefully.");
}

TEST_F(BridgeTest, APromptOutsideAnyConnectionEndsAtOnce) {
  // As the undo of a closed connection's transactions runs: no connection is being handled.
  std::thread([&] {
    // Runs on a new thread rather than the fixture's. There the handlers find no connection,
    // nothing is sent, and the receipt countdown leaves the clock where it was.
    TModalResult result = mrYes;
    dm_->YrCliSiTefExibeMsg(opmOK, "Transação \"TEF\" não efetuada.", result);
    EXPECT_EQ(result, mrNo);
    dm_->YrCliSiTefExibeMsg(opmDestaqueVia, "Destaque", result);
  }).join();
  EXPECT_TRUE(channel_.TakeSent().empty());
  EXPECT_EQ(clock_.Now(), platform::FromLocalParts({2026, 12, 9, 10, 0, 0}));  // no countdown
}

TEST_F(BridgeTest, AnOperatorWhoAsksToCancelAndLeavesCancels) {
  // SetCanCancel(true) sends a can_cancel message; it is discarded next, so later checks see only
  // the prompt's traffic.
  bridge().SetCanCancel(true);
  channel_.TakeSent();
  // No answer follows the cancellation, so the queue runs out while it is pending and the field
  // ends as cancelled.
  Answer(R"({"route":"/transaction/cancel","type":"cancellation"})");
  platform::AnsiString field;
  bool typed = true;
  bool back = false;
  dm_->YrCliSiTefObtemCampo("Campo", 0, 10, 0, TYrCliSiTefCliSiTefOperacaoCampo::tcString, field,
                            typed, back);
  EXPECT_FALSE(typed);
  EXPECT_TRUE(bridge().Cancelled());
}

TEST_F(BridgeTest, TheReceiptCountdownTicksForThreeSeconds) {
  TModalResult result = 0;
  // The sleeper moves the fixed clock, so the three-second countdown sends everything at once: 2
  // and 1 twice each, 0 three times, then the plain text.
  dm_->YrCliSiTefExibeMsg(opmDestaqueVia, "Destaque a 1ª Via", result);
  std::vector<std::string> texts;
  for (const auto& sent : channel_.TakeSent()) {
    const auto message = json::ParseObject(sent);
    ASSERT_TRUE(message);
    texts.push_back(message->Find("message")->Text());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Destaque a 1ª Via 2", "Destaque a 1ª Via 2",
                                             "Destaque a 1ª Via 1", "Destaque a 1ª Via 1",
                                             "Destaque a 1ª Via 0", "Destaque a 1ª Via 0",
                                             "Destaque a 1ª Via 0", "Destaque a 1ª Via"}));
}

TEST_F(BridgeTest, CancelPermissionFollowsTheResponseState) {
  // Processing sends nothing. Waiting for a response grants cancellation once, however often it
  // repeats, and completion withdraws it.
  dm_->YrCliSiTefMudaEstadoResp(TYrCliSiTefRespEstado::respProcessando);
  EXPECT_TRUE(channel_.TakeSent().empty());
  dm_->YrCliSiTefMudaEstadoResp(TYrCliSiTefRespEstado::respAguardandoResposta);
  dm_->YrCliSiTefMudaEstadoResp(TYrCliSiTefRespEstado::respAguardandoResposta);
  dm_->YrCliSiTefMudaEstadoResp(TYrCliSiTefRespEstado::respConcluida);
  EXPECT_EQ(channel_.TakeSent(), (Replies{R"({"type":"can_cancel","can_cancel":true})",
                                          R"({"type":"can_cancel","can_cancel":false})"}));
  // Starting a new request clears a cancellation left from before.
  bridge().Cancel();
  dm_->YrCliSiTefMudaEstadoReq(TYrCliSiTefReqEstado::reqIniciando);
  EXPECT_FALSE(bridge().Cancelled());
}

TEST_F(BridgeTest, CancellationRequestsNeedThePermission) {
  const std::string cancel = R"({"route":"/transaction/cancel","type":"cancellation"})";
  // Without permission the request is only logged as refused. A message of type "cancel" is no
  // cancellation request and is neither logged nor acted on.
  bridge().RequestCancellation(cancel);
  EXPECT_FALSE(bridge().Cancelled());
  bridge().RequestCancellation(R"({"type":"cancel"})");
  bridge().SetCanCancel(true);
  channel_.TakeSent();
  bridge().RequestCancellation(cancel);
  EXPECT_TRUE(bridge().Cancelled());
  EXPECT_EQ(log_,
            (std::vector<std::string>{"Entrou no cancelamento.", "Não pode cancelar",
                                      "Entrou no cancelamento.", "Setou no cancelamento = true"}));
  EXPECT_TRUE(channel_.TakeSent().empty());
}

TEST_F(BridgeTest, ACancellationWhileAMenuWaitsIsConfirmed) {
  bridge().SetCanCancel(true);
  channel_.TakeSent();
  // A cancellation during the menu sends the cancel question; the confirmation that answers it
  // cancels the bridge and leaves selected as it was.
  Answer(R"({"route":"/transaction/cancel","type":"cancellation"})");
  Answer(R"({"route":"/transaction","type":"confirmation"})");
  int selected = 2;
  bool back = false;
  dm_->YrCliSiTefExibeMenu("T", {"1:A"}, selected, back);
  EXPECT_EQ(selected, 2);
  EXPECT_TRUE(bridge().Cancelled());
  EXPECT_EQ(channel_.TakeSent().back(), kConfirmCancel);
}

TEST_F(BridgeTest, ThePollKeepsAnAnswerForTheNextPromptOnce) {
  Answer(R"({"route":"/transaction","type":"menu","response":"1:A"})");
  // The poll reads the waiting transaction answer, keeps it and clears its flags when done; the
  // menu then takes the kept answer instead of reading.
  bridge().CheckPendingClientMessage();
  EXPECT_FALSE(bridge().PollReading());
  EXPECT_FALSE(bridge().AwaitingCancelAnswer());
  int selected = -7;
  bool back = false;
  dm_->YrCliSiTefExibeMenu("T", {"1:A"}, selected, back);
  EXPECT_EQ(selected, 0);
  EXPECT_TRUE(channel_.incoming.empty());

  Answer(R"({"route":"/transaction","type":"menu","response":"2:B"})");
  dm_->YrCliSiTefExibeMenu("T", {"1:A", "2:B"}, selected, back);
  EXPECT_EQ(selected, 1);  // read from the connection, not the kept message again
}

TEST_F(BridgeTest, ThePollKeepsOnlyAnswersForTheTransaction) {
  // The poll drops other routes, routeless messages and non-objects without a reply. A waiting
  // prompt, by contrast, answers a routeless message with an error.
  Answer(R"({"route":"/pinpad/status","type":"status","session_uuid":"x"})");
  bridge().CheckPendingClientMessage();
  Answer(R"({"type":"menu","response":"1:A"})");
  bridge().CheckPendingClientMessage();
  Answer("[not an object]");
  bridge().CheckPendingClientMessage();
  Answer(R"({"route":"/transaction","type":"menu","response":"2:B"})");
  int selected = -1;
  bool back = false;
  dm_->YrCliSiTefExibeMenu("T", {"1:A", "2:B"}, selected, back);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(channel_.TakeSent().size(), 1u);  // the menu only: dropped requests get no reply
}

TEST_F(BridgeTest, ThePollAcceptsACancellationOnlyWhenAllowed) {
  // The poll takes a cancellation by its type alone, with no route: refused without permission,
  // accepted after it.
  Answer(R"({"type":"cancellation"})");
  bridge().CheckPendingClientMessage();
  EXPECT_FALSE(bridge().Cancelled());
  bridge().SetCanCancel(true);
  channel_.TakeSent();
  Answer(R"({"type":"cancellation"})");
  bridge().CheckPendingClientMessage();
  EXPECT_TRUE(bridge().Cancelled());
  Answer(R"({"type":"cancellation"})");
  bridge().CheckPendingClientMessage();  // already cancelled: nothing is read
  EXPECT_EQ(channel_.incoming.size(), 1u);
}

TEST_F(BridgeTest, APollReadErrorClearsItsFlags) {
  // A transaction message with no type makes the poll throw, and its flags are still cleared.
  Answer(R"({"route":"/transaction"})");
  EXPECT_THROW(bridge().CheckPendingClientMessage(), std::runtime_error);
  EXPECT_FALSE(bridge().PollReading());
  EXPECT_FALSE(bridge().AwaitingCancelAnswer());
  bridge().CheckPendingClientMessage();  // nothing left: the connection is lost, not an error
  EXPECT_FALSE(dm_->ClientConnected());
  EXPECT_FALSE(bridge().PollReading());
}

TEST_F(BridgeTest, ChequeAndPasswordPromptsAnswerThemselves) {
  platform::AnsiString resposta = "r";
  bool typed = false, back = true;
  // These prompts are answered without the browser. The cheque reports typed with resposta
  // unchanged, the password leaves back false, and focus restoring reports not handled.
  dm_->YrCliSiTefObtemCheque("C", 1, TYrCliSiTefCliSiTefOperacaoCampo::tcCMC7, resposta, typed,
                             back);
  EXPECT_TRUE(typed);
  EXPECT_EQ(resposta, "r");
  dm_->YrCliSiTefObterSenha("S", back);
  EXPECT_FALSE(back);
  bool handled = true;
  dm_->YrCliSiTefRestauraFocoAplicacao(handled);
  EXPECT_FALSE(handled);
  EXPECT_TRUE(channel_.TakeSent().empty());
}

}  // namespace

namespace {

// The wait question reads only when a message waits and no poll read is running.
TEST_F(BridgeTest, TheInterruptQuestionReadsACancellationThatIsWaiting) {
  bool interromper = false;
  dm_->YrCliSiTefAguardaResp("23", 0, interromper);  // nothing waiting
  EXPECT_FALSE(interromper);

  bridge().SetCanCancel(true);
  channel_.TakeSent();
  ASSERT_TRUE(TDmSitefTestPeer::ClaimEngine(*dm_));
  Answer(R"({"route":"/transaction/cancel","type":"cancellation"})");
  // With permission, the waiting cancellation is consumed and sets interromper instead of
  // cancelling the bridge.
  dm_->YrCliSiTefAguardaResp("23", 0, interromper);
  EXPECT_TRUE(interromper);
  EXPECT_FALSE(bridge().Cancelled());
  EXPECT_TRUE(
      TDmSitefTestPeer::EngineClaimed(*dm_));  // the interrupted operation still holds the engine
  EXPECT_TRUE(channel_.incoming.empty());

  interromper = false;
  TDmSitefTestPeer::SetPollReading(*dm_);  // a poll read already runs: no second one
  Answer(R"({"route":"/transaction/cancel","type":"cancellation"})");
  dm_->YrCliSiTefAguardaResp("23", 0, interromper);
  EXPECT_FALSE(interromper);
  EXPECT_EQ(channel_.incoming.size(), 1u);
}

TEST_F(BridgeTest, PrintedCopiesGoToTheBrowserAndPrinterCommandsSucceed) {
  int retorno = -1;
  dm_->YrCliSiTefComandaECFImprimeVia(TYrCliSiTefTipoRelatorio::trVinculado, 2,
                                      {"VIA DO CLIENTE", "", "Cart\xC3\xA3o: ****1234"}, retorno);
  EXPECT_EQ(retorno, 1);
  EXPECT_EQ(
      channel_.TakeSent(),
      Replies{
          R"({"type":"receipt","copy_number":2,"data":["VIA DO CLIENTE","","Cart\u00E3o: ****1234"]})"});

  channel_.fail_sends = true;  // a copy the browser cannot get never stops the confirmation
  retorno = -1;
  dm_->YrCliSiTefComandaECFImprimeVia(TYrCliSiTefTipoRelatorio::trGerencial, 1, {"x"}, retorno);
  EXPECT_EQ(retorno, 1);

  TYrCliSiTefResp resp;
  int ecf = -1, impressao = -1, pagamento = -1, vinculado = -1;
  // The fiscal printer, printing, payment and linked-receipt commands each report 1.
  dm_->YrCliSiTefComandaECF(TYrCliSiTefOperacaoECF::opeFechaCupom, resp, ecf);
  dm_->YrCliSiTefComandaImpressao(impressao, resp, false);
  dm_->YrCliSiTefComandaECFPagamento("01", platform::Currency::FromCents(100), pagamento);
  dm_->YrCliSiTefComandaECFAbreVinculado("1", "01", platform::Currency::FromCents(100), vinculado);
  EXPECT_EQ((std::vector<int>{ecf, impressao, pagamento, vinculado}),
            (std::vector<int>{1, 1, 1, 1}));
}

TEST_F(BridgeTest, FiscalPrinterQueriesHaveFixedAnswers) {
  std::string answer;
  dm_->YrCliSiTefInfoECF(TYrCliSiTefInfoECF::ineEstadoECF, answer);
  // The printer state answer is "L".
  EXPECT_EQ(answer, "L");
  const struct {
    int64_t cents;
    const char* text;
  } cases[] = {
      {1250, "0.013"}, {0, "0.000"}, {123456789, "1.234.568"}, {99949, "0.999"}, {99950, "1.000"}};
  for (const auto& c : cases) {
    // Both totals give the same text for each amount.
    TDmSitefTestPeer::Sale(*dm_).SetAmount(platform::Currency::FromCents(c.cents), 0);
    dm_->YrCliSiTefInfoECF(TYrCliSiTefInfoECF::ineSubTotal, answer);
    EXPECT_EQ(answer, c.text) << c.cents;
    dm_->YrCliSiTefInfoECF(TYrCliSiTefInfoECF::ineTotalAPagar, answer);
    EXPECT_EQ(answer, c.text) << c.cents;
  }
}

TEST_F(BridgeTest, TheComponentIsConfiguredAndWiredToTheBridge) {
  // The component carries its fixed configuration, with its log file at the module's TEF log path.
  TYrCliSiTef& component = dm_->YrCliSiTef();
  EXPECT_EQ(component.Name(), "YrCliSiTef");
  EXPECT_EQ(component.EsperaSTS(), 7);
  EXPECT_FALSE(component.Televenda());
  EXPECT_EQ(component.Identificacao().NomeAplicacao(), "Norvu XE2");
  EXPECT_EQ(component.Identificacao().VersaoAplicacao(), "1.0.12");
  EXPECT_EQ(component.Identificacao().SoftwareHouse(), "Velmora");
  EXPECT_EQ(component.Identificacao().RazaoSocial(), "Velmora transportes");
  EXPECT_EQ(component.ArqLOG(), dm_->TefLogPath().string());

  // Events reach this connection through the module's handlers, with in/out parameters intact.
  Answer(R"({"route":"/transaction","type":"question","response":"Sim"})");
  // DoExibeMsg returns the handler's result, and OnExibeMenu fills selected through its reference.
  EXPECT_EQ(component.DoExibeMsg(opmYesNo, "Confirma?"), mrYes);
  int selected = -1;
  bool back = false;
  Answer(R"({"route":"/transaction","type":"menu","response":"2:B"})");
  component.OnExibeMenu("T", {"1:A", "2:B"}, selected, back);
  EXPECT_EQ(selected, 1);
}

}  // namespace
