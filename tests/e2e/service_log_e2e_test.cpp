// The service log a support person reads: one line per session start and finish, per TEF
// operation's start and end, per callback and per error reply; never a card number or a token.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "cashier.h"
#include "mock_back_end.h"
#include "running_service.h"
#include "session_tokens.h"

namespace {

// The back end answers the callback with 201 Created, which appears in the log's callback line.
TEST(ServiceLog, ASaleLeavesOneLinePerStepAndNoSecret) {
  RunningService service;
  MockBackEnd back_end;
  back_end.Script({201, "Created", R"({"data":4711})"});
  auto cashier = service.Connect();
  const std::string token = SessionToken(SessionClaims(back_end.BaseUrl() + "/api"));
  const std::string session = OpenSession(*cashier, token);
  cashier->SendText(PaymentRequest(session, "3", "12,50"));
  const std::string result = AnswerPrompts(*cashier, {"result", "error"}).back();
  ASSERT_NE(result.find(R"("status":"approved")"), std::string::npos) << result;
  const auto reply = json::ParseObject(result);
  const json::Object& entry = *(*reply->Find("transaction_data")->AsArray())[0].AsObject();
  // The NSU and the card number are taken from the approved reply: the NSU must appear in the log,
  // the card number must not.
  const std::string nsu = entry.Find("nsu_code")->Text();
  const std::string card = entry.Find("card_number")->Text();
  AwaitOperationEnd(*cashier);
  cashier->SendText(R"({"route":"/pinpad/status","type":"pinpad","session_uuid":")" + session +
                    "\"}");
  cashier->SendText(R"({"route":"/session/finish","type":"session","session_uuid":")" + session +
                    "\"}");
  AnswerPrompts(*cashier, {"session"});

  // The lines in order, each after its time stamp, others between them.
  const std::string log = service.ServiceLog();
  // getline leaves the trailing \r of each CRLF line, so the pattern ends with \r and captures the
  // text after the "[dd/mm/yyyy hh:mm:ss] " stamp.
  const std::regex stamp(R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\] (.*)\r)");
  const std::vector<std::string> expected = {
      "Sessão criada: venda 15, loja 00000000, terminal AG0007\\d\\d\\.",
      "Operação TEF iniciada: /transaction transaction, função 3, venda 15, valor 12,50\\.",
      "Registro da transação enviado à API: 201 Created, \\d+ ms\\.",
      "Operação TEF encerrada: approved, NSU " + nsu + ", \\d+ ms\\.",
      "Resposta de erro: Campo type diferente de pinpad\\.",
      "Sessão finalizada: venda 15\\.",
  };
  // found advances only when the next expected line matches, so the lines must appear in order,
  // with any others between them.
  size_t found = 0;
  std::istringstream lines(log);
  for (std::string line; found < expected.size() && std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, stamp) &&
        std::regex_match(match[1].str(), std::regex(expected[found]))) {
      ++found;
    }
  }
  // expected.size() - 1 keeps the index in range when every line was found.
  EXPECT_EQ(found, expected.size())
      << "missing: " << expected[std::min(found, expected.size() - 1)] << "\n"
      << log;
  // The token's last part, after its final '.', must not appear in the log, nor the card number or
  // the callback path.
  EXPECT_EQ(log.find(token.substr(token.rfind('.') + 1)), std::string::npos) << log;
  EXPECT_EQ(log.find(card), std::string::npos) << log;
  EXPECT_EQ(log.find("/v1/sales/tef/callback/"), std::string::npos) << log;
}

}  // namespace
