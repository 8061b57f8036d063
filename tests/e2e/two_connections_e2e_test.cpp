// Connections that meet on the service's shared state: a session finished by two connections at
// once while a third opens sessions.
#include <gtest/gtest.h>

#include <algorithm>

#include "cashier.h"
#include "fake_lp.h"
#include "mock_back_end.h"
#include "running_service.h"
#include "service_process.h"
#include "session_tokens.h"

namespace {

std::string Finish(const std::string& session) {
  return R"({"route":"/session/finish","type":"session","session_uuid":")" + session + "\"}";
}

TEST(TwoConnections, ASessionFinishedTwiceAtOnceWhileAnotherOpensNeverBreaksTheService) {
  SKIP_FOR_THE_WINDOWS_BUILD("thousands of rounds take too long under Wine");
  RunningService service;
  auto owner = service.Connect();
  auto other = service.Connect();
  auto bystander = service.Connect();
  const std::string token = SessionToken();
  const std::string finished =
      R"({"type":"session","status":"finished","message":"Sess\u00E3o finalizada com sucesso."})";
  const std::string invalid = R"({"type":"error","message":"Sess\u00E3o inv\u00E1lida."})";
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    const std::string session = OpenSession(*owner, token);
    owner->SendText(Finish(session));
    other->SendText(Finish(session));
    bystander->SendText(SessionStartRequest(token));
    const std::string first = owner->ReadText();
    const std::string second = other->ReadText();
    ASSERT_TRUE(first == finished || first == invalid) << first;
    ASSERT_TRUE(second == finished || second == invalid) << second;
    ASSERT_TRUE(first == finished || second == finished);
    ASSERT_EQ(MessageType(bystander->ReadText()), "session");
  }
  // The session is gone for everyone, and the service answers as before.
  EXPECT_EQ(MessageType(service.Exchange(VersionRequest()).at(0)), "version");
}

// A session's claims are the session's: another connection's session start, whatever its sale,
// store or back end, moves nothing of a cashier's payment.
TEST(TwoConnections, AnotherConnectionsSessionStartMovesNothingOfTheCashiersPayment) {
  TempDir scratch;
  RunningService service(
      {.environment = {"CLISITEF_SIM_JOURNAL=" + (scratch / "journal.txt").string()}});
  MockBackEnd cashiers_back_end;
  MockBackEnd other_back_end;
  cashiers_back_end.Script({201, "Created", R"({"data":100100})"});
  other_back_end.Script({201, "Created", R"({"data":999999})"});
  const auto claims = [](const std::string& url, int sale, const std::string& store) {
    json::Object c = SessionClaims(url + "/api");
    c.Remove("sale_id");
    c.Add("sale_id", sale);
    c.Remove("store_code");
    c.Add("store_code", store);
    return c;
  };
  auto cashier = service.Connect();
  const std::string session =
      OpenSession(*cashier, SessionToken(claims(cashiers_back_end.BaseUrl(), 100, "00000000")));
  auto other = service.Connect();
  OpenSession(*other, SessionToken(claims(other_back_end.BaseUrl(), 999, "66666666")));

  cashier->SendText(R"({"route":"/transaction","type":"transaction","session_uuid":")" + session +
                    R"(","operation":"3","payer_name":"Maria","transaction_value":"12,50"})");
  const std::string result = AnswerPrompts(*cashier, {"result", "error"}).back();
  EXPECT_NE(result.find(R"("status":"approved")"), std::string::npos) << result;
  EXPECT_NE(result.find(R"({"sale_id":100,)"), std::string::npos) << result;
  EXPECT_NE(result.find(R"("payment_id":100100,)"), std::string::npos) << result;
  EXPECT_EQ(cashiers_back_end.WaitForRequests(1).size(), 1u);
  EXPECT_TRUE(other_back_end.Requests().empty());
  const std::string journal = ReadTextFile(scratch / "journal.txt");
  EXPECT_NE(journal.find(R"(CodigoLoja="00000000")"), std::string::npos) << journal;
  EXPECT_EQ(journal.find(R"(CodigoLoja="66666666")"), std::string::npos) << journal;
}

// Prints of two connections, back to back, with a printer command that reads its file late: each
// document is printed, none in place of another, and no file is left behind.
TEST(TwoConnections, PrintsNeverSwapDocuments) {
  SKIP_FOR_THE_WINDOWS_BUILD("Windows prints with SumatraPDF, not lp");
  TempDir bin;
  FakeLp lp(bin.path());
  lp.ReadLate("0.3");
  RunningService service(
      {.configuration = "[sitef]\nprinter=Caixa 1\n", .environment = {lp.PathEntry()}});
  std::unique_ptr<WebSocketTestClient> clients[] = {service.Connect(), service.Connect()};
  // "%PDF-1.4 n" for n from 0 to 9, in base64.
  const char* documents[] = {
      "JVBERi0xLjQgMA==", "JVBERi0xLjQgMQ==", "JVBERi0xLjQgMg==", "JVBERi0xLjQgMw==",
      "JVBERi0xLjQgNA==", "JVBERi0xLjQgNQ==", "JVBERi0xLjQgNg==", "JVBERi0xLjQgNw==",
      "JVBERi0xLjQgOA==", "JVBERi0xLjQgOQ=="};
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) {
    clients[i % 2]->SendText(std::string(R"({"route":"/print","type":"print","data":")") +
                             documents[i] + R"(","file_type":"pdf"})");
    expected.push_back("%PDF-1.4 " + std::to_string(i));
  }
  EXPECT_TRUE(Eventually([&] { return lp.PrintedDocuments().size() == expected.size(); }));
  EXPECT_EQ(lp.PrintedDocuments(), expected);
  EXPECT_TRUE(Eventually([&] {
    for (const auto& entry : std::filesystem::directory_iterator(service.BaseDir())) {
      if (entry.path().extension() == ".pdf") return false;
    }
    return true;
  })) << "a printed document was left behind";
}

// While one connection's operation runs — also after its card wait was interrupted and the library
// goes on — another connection's TEF requests get what a busy service gives (no reply), never a
// late run, and its cancellation request is ignored; /initialize only ever answers a start that
// was made.
TEST(TwoConnections, ABusyEngineRefusesAnotherConnectionInsteadOfQueueing) {
  TempDir scratch;
  WriteTextFile(scratch / "scenario.json", R"({"functions": {"3": {"steps": [
      {"command": 3, "text": "Insira o cartao"},
      {"command": 23, "polls": 600, "cancel": "interrupted"},
      {"final": 0},
      {"label": "interrupted", "command": 3, "text": "Cancelando"},
      {"command": 20, "text": "Confirma o cancelamento?"},
      {"final": -2}]}}})");
  RunningService service(
      {.environment = {"CLISITEF_SIM_SCENARIO=" + (scratch / "scenario.json").string(),
                       "CLISITEF_SIM_JOURNAL=" + (scratch / "journal.txt").string()}});
  auto cashier = service.Connect();
  const std::string session = OpenSession(*cashier, SessionToken());
  auto other = service.Connect();
  const std::string other_session = OpenSession(*other, SessionToken());
  const auto request = [](const std::string& members, const std::string& session_uuid) {
    return "{" + members + R"(,"session_uuid":")" + session_uuid + "\"}";
  };
  const std::vector<std::string> tef_requests = {
      request(R"("route":"/transaction","type":"transaction","operation":"3","payer_name":"B",)"
              R"("transaction_value":"5,00")",
              other_session),
      request(R"("route":"/pinpad/status","type":"status")", other_session),
      request(R"("route":"/initialize","type":"initialize")", other_session)};
  const auto send_all = [&] {
    for (const std::string& text : tef_requests) other->SendText(text);
  };

  cashier->SendText(PaymentRequest(session, "3", "12,50"));
  AnswerPrompts(*cashier, {"can_cancel"});
  // During the card wait: busy, and another connection cannot cancel the cashier's payment.
  send_all();
  other->SendText(R"({"route":"/transaction/cancel","type":"cancellation","session_uuid":")" +
                  other_session + "\"}");
  EXPECT_EQ(RepliesBeforeMarker(*other), std::vector<std::string>{});
  // The cashier cancels; the library goes on after the interrupt, and the engine stays busy.
  cashier->SendText(R"({"route":"/transaction/cancel","type":"cancellation"})");
  for (std::string shown; shown.find("Cancelando") == std::string::npos;) {
    shown = AnswerPrompts(*cashier, {"message", "result"}).back();
    ASSERT_NE(MessageType(shown), "result") << shown;
  }
  // The library waits for the cashier's answer: however slow this machine, the other
  // connection's requests are all read while the engine is still busy.
  const std::string question = AnswerPrompts(*cashier, {"question", "result"}).back();
  ASSERT_EQ(MessageType(question), "question") << question;
  send_all();
  EXPECT_EQ(RepliesBeforeMarker(*other), std::vector<std::string>{});
  cashier->SendText(CashierAnswer(*json::ParseObject(question), ""));
  const std::string result = AnswerPrompts(*cashier, {"result"}).back();
  EXPECT_NE(result.find(R"("status":"canceled")"), std::string::npos) << result;
  // Nothing ran late once the engine was free.
  EXPECT_EQ(RepliesBeforeMarker(*other), std::vector<std::string>{});
  const std::string journal = ReadTextFile(scratch / "journal.txt");
  size_t starts = 0, interrupts = 0;
  for (size_t at = journal.find("IniciaFuncaoSiTefInterativo("); at != std::string::npos;
       at = journal.find("IniciaFuncaoSiTefInterativo(", at + 1)) {
    ++starts;
  }
  for (size_t at = journal.find("Continua=-1)"); at != std::string::npos;
       at = journal.find("Continua=-1)", at + 1)) {
    ++interrupts;
  }
  EXPECT_EQ(starts, 1u) << journal;
  EXPECT_EQ(interrupts, 1u) << journal;  // the cashier's own cancellation only
  EXPECT_EQ(journal.find("VerificaPresencaPinPad("), std::string::npos) << journal;

  // Free again once the cashier's request has returned (its result goes out just before): the
  // other connection is served, and /initialize answers a start that was made.
  AwaitOperationEnd(*cashier);
  other->SendText(tef_requests[2]);
  EXPECT_EQ(other->ReadText(), R"({"type":"initialize","message":"Inicializado com sucesso."})");
}

// Sends `request` and then a /version request, and reads up to the version's answer: the
// request's own replies (none for a request that is answered with silence).
std::vector<std::string> RepliesTo(WebSocketTestClient& client, const std::string& request) {
  client.SendText(request);
  client.SendText(VersionRequest());
  std::vector<std::string> replies;
  for (std::string reply = client.ReadText(); MessageType(reply) != "version";
       reply = client.ReadText()) {
    replies.push_back(reply);
  }
  return replies;
}

// Every session-checked route, on a session that another connection finishes at the same moment:
// each is answered as for a live session or as for an unknown one, and the service stays sound.
TEST(TwoConnections, AFinishRacingEverySessionCheckedRouteNeverBreaksTheService) {
  SKIP_FOR_THE_WINDOWS_BUILD("hundreds of rounds take too long under Wine");
  RunningService service({.with_library = false});
  auto owner = service.Connect();
  auto other = service.Connect();
  const std::string token = SessionToken();
  const std::vector<std::string> routes = {
      R"("route":"/session/finish","type":"session")",
      R"("route":"/pinpad/status","type":"status")", R"("route":"/initialize","type":"initialize")",
      R"("route":"/transaction","type":"unknown","operation":"3")",
      R"("route":"/transaction/cancel","type":"cancellation")"};
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    const std::string& route = routes[round % routes.size()];
    const std::string session = OpenSession(*owner, token);
    owner->SendText(Finish(session));
    const std::vector<std::string> replies =
        RepliesTo(*other, "{" + route + R"(,"session_uuid":")" + session + "\"}");
    ASSERT_LE(replies.size(), 1u);
    for (const std::string& reply : replies) {
      ASSERT_TRUE(MessageType(reply) == "session" || MessageType(reply) == "error") << reply;
    }
    const std::string finished = owner->ReadText();  // or invalid, when the other finished first
    ASSERT_TRUE(MessageType(finished) == "session" || MessageType(finished) == "error") << finished;
  }
}

}  // namespace
