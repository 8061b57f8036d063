// The /transaction request through the running service: what is refused before the library (and
// with which reply), and what the library receives from what is accepted, as its journal shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cashier.h"
#include "running_service.h"
#include "service_process.h"
#include "session_tokens.h"

namespace {

std::string Transaction(const std::string& session, const std::string& members) {
  return R"({"route":"/transaction","session_uuid":")" + session + "\"," + members + "}";
}

std::string Cancellation(const std::string& session, const std::string& nsu,
                         const std::string& date) {
  return Transaction(session, R"("type":"cancellation","operation":"200","cancellation_nsu":")" +
                                  nsu + R"(","transaction_date":")" + date +
                                  R"(","transaction_value":"12,50","sale_id":15)");
}

const std::string kBadDate =
    R"({"type":"error","message":"O campo \"transaction_date\" n\u00E3o foi preenchido corretamente."})";

class TransactionRequest : public ::testing::Test {
 protected:
  TransactionRequest()
      : service_({.environment = {"CLISITEF_SIM_JOURNAL=" + (scratch_ / "journal.txt").string()}}),
        client_(service_.Connect()),
        session_(OpenSession(*client_, SessionToken())) {}

  std::string Journal() const {
    return std::filesystem::exists(scratch_ / "journal.txt")
               ? ReadTextFile(scratch_ / "journal.txt")
               : "";
  }

  TempDir scratch_;
  RunningService service_;
  std::unique_ptr<WebSocketTestClient> client_;
  std::string session_;
};

TEST_F(TransactionRequest, WhatIsRefusedAndWhatTheLibraryReceives) {
  const auto& s = session_;
  const struct {
    const char* what;
    std::string request;
    std::string reply;          // the one reply of a refused request ("" when accepted)
    std::string journal;        // what the library's journal shows of an accepted one
    bool asks_cashier = false;  // the browser is asked a field
  } cases[] = {
      {"another type", Transaction(s, R"("type":"payment","operation":"3")"),
       R"({"type":"error","message":"O campo type diferente de transaction"})", ""},
      {"a type in capitals",
       Transaction(s, R"("type":"Transaction","operation":"3","payer_name":"M")"),
       R"({"type":"error","message":"O campo type diferente de transaction"})", ""},
      {"no payer", Transaction(s, R"("type":"transaction","operation":"3")"),
       R"({"type":"error","message":"Campo payer_name nao encontrado."})", ""},
      {"an operation that is no integer", Transaction(s, R"("type":"reprint","operation":"3a")"),
       R"({"type":"error","message":"'3a' is not a valid integer value"})", ""},
      // A sale number is decimal and at least 1: never charged and posted under sale 0, -5 or
      // the 16 of "0x10".
      {"sale 0",
       Transaction(s, R"("type":"transaction","operation":"3","payer_name":"M","sale_id":0)"),
       R"({"type":"error","message":"ID de venda n\u00E3o informado."})", ""},
      {"sale -5",
       Transaction(s, R"("type":"transaction","operation":"3","payer_name":"M","sale_id":-5)"),
       R"({"type":"error","message":"ID de venda n\u00E3o informado."})", ""},
      {"a hexadecimal sale",
       Transaction(s, R"("type":"transaction","operation":"3","payer_name":"M","sale_id":"0x10")"),
       R"({"type":"error","message":"'0x10' is not a valid integer value"})", ""},
      {"a sale beyond the integers",
       Transaction(
           s,
           R"("type":"transaction","operation":"3","payer_name":"M","sale_id":9223372036854775808)"),
       R"({"type":"error","message":"'9223372036854775808' is not a valid integer value"})", ""},
      {"a blank NSU", Cancellation(s, "   ", "2026-12-01 10:00:00"),
       R"({"type":"error","message":"O campo \"cancellation_nsu\" n\u00E3o foi preenchido."})", ""},
      {"a blank date", Cancellation(s, "000001", "  "),
       R"({"type":"error","message":"O campo \"transaction_date\" n\u00E3o foi preenchido."})", ""},
      {"a leading blank", Cancellation(s, "000001", " 2026-12-01 10:00:00"), kBadDate, ""},
      {"a trailing blank", Cancellation(s, "000001", "2026-12-01 "), kBadDate, ""},
      {"two blanks", Cancellation(s, "000001", "2026-12-01  10:00:00"), kBadDate, ""},
      {"a T", Cancellation(s, "000001", "2026-12-01T10:00:00"), kBadDate, ""},
      {"a short time", Cancellation(s, "000001", "2026-12-01 10:00"), kBadDate, ""},
      {"day first", Cancellation(s, "000001", "01/12/2026"), kBadDate, ""},
      {"no day 31 in November", Cancellation(s, "000001", "2026-11-31"), kBadDate, ""},
      // Accepted: the original transaction's date (midnight when no time is given; the library
      // takes the day) and its NSU, blanks kept, answer the library's questions.
      {"a date without time", Cancellation(s, "000002", "2026-12-01"), "",
       R"(Buffer="01122026", TamanhoBuffer=20001, Continua=0) = 10000 -> ProximoComando=30 TipoCampo=516)"},
      {"an NSU with blanks", Cancellation(s, " 123 ", "2026-11-30 23:59:59"), "",
       R"(Buffer=" 123 ", TamanhoBuffer=20001, Continua=0))"},
      // The instalments reach the library's question for them: "03" answers it, none ("00")
      // leaves it to the cashier.
      {"three instalments",
       Transaction(s, R"("type":"transaction","operation":"3","payer_name":"M",)"
                      R"("transaction_value":"30,00","number_of_installments":3)"),
       "", R"(Buffer="03", TamanhoBuffer=20001)"},
      {"no instalments",
       Transaction(s, R"("type":"transaction","operation":"3","payer_name":"M",)"
                      R"("transaction_value":"30,00")"),
       "", R"(Buffer="03", TamanhoBuffer=20001)", true},
      {"a reprint of an earlier receipt", Transaction(s, R"("type":"reprint","operation":"114")"),
       "", R"(IniciaFuncaoSiTefInterativo(Funcao=114, Valor="1,00", Documento=)", true},
      {"a refused payment",
       Transaction(s, R"("type":"transaction","operation":"2","payer_name":"M",)"
                      R"("transaction_value":"10,51")"),
       "", R"(Continua=1) = 51)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t journal_before = Journal().size();
    client_->SendText(c.request);
    if (!c.reply.empty()) {
      EXPECT_EQ(RepliesBeforeMarker(*client_), std::vector<std::string>{c.reply});
      EXPECT_EQ(Journal().find("IniciaFuncaoSiTefInterativo(", journal_before), std::string::npos);
      continue;
    }
    const std::vector<std::string> messages = AnswerPrompts(*client_, {"result", "error"});
    AwaitOperationEnd(*client_);
    EXPECT_NE(Journal().find(c.journal, journal_before), std::string::npos)
        << Journal().substr(journal_before);
    const bool asked = std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
      return MessageType(m) == "collect";
    });
    EXPECT_EQ(asked, c.asks_cashier);
    if (std::string(c.what) == "a refused payment") {
      // The library's refusal is shown to the operator as an exception, which marks the
      // operation cancelled.
      EXPECT_EQ(messages.back(),
                R"({"type":"result","status":"canceled","message":"Transa\u00E7\u00E3o TEF )"
                R"(n\u00E3o realizada."})");
    }
  }
}

// The engine's start either starts the library or raises with the reason, which is the reply.
TEST(TransactionRequestEndToEnd, ALibraryThatDoesNotStartIsReportedWithItsReason) {
  TempDir scratch;
  WriteTextFile(scratch / "scenario.json", R"({"configuration": 1})");
  RunningService service(
      {.environment = {"CLISITEF_SIM_SCENARIO=" + (scratch / "scenario.json").string()}});
  auto client = service.Connect();
  const std::string session = OpenSession(*client, SessionToken());
  client->SendText(PaymentRequest(session, "3", "12,50"));
  const std::vector<std::string> replies = RepliesBeforeMarker(*client);
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(replies.back(), R"({"type":"error","message":"Erro ao conectar com servidor TEF"})");
}

}  // namespace
