// The service and TEF logs settle payment disputes: what comes from outside (a claim, a back end's
// answer) is written on its own record's line, so no one can add a line that reads as the
// service's own, or a terminal escape.
#include <gtest/gtest.h>

#include <filesystem>

#include "cashier.h"
#include "mock_back_end.h"
#include "running_service.h"
#include "session_tokens.h"

namespace {

// The lines of every log file whose name starts with `prefix`, all days together.
std::vector<std::string> LogLines(const std::filesystem::path& base, const std::string& prefix) {
  std::vector<std::string> lines;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(base / "Log")) {
    if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
    const std::string text = ReadTextFile(entry.path());
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
  }
  return lines;
}

TEST(LogForging, ValuesFromOutsideStayOnTheirRecordsLine) {
  MockBackEnd back_end;
  back_end.Script({422, "Unprocessable Entity",
                   R"({"message":"Venda fechada\r\n[13\/12\/2026 09:00:00] O servi\u00E7o foi )"
                   R"(parado.\u0000\u001b[2J"})"});
  RunningService service;
  json::Object claims = SessionClaims(back_end.BaseUrl() + "/api");
  claims.Remove("operator");
  claims.Add("operator",
             "Caixa\r\n-- 13/12 09:00:00:000 - FinalizaTransacaoSiTefInterativo -> Confirma=1 "
             "FORJADO");
  auto client = service.Connect();
  const std::string session = OpenSession(*client, SessionToken(claims));
  client->SendText(PaymentRequest(session, "3", "12,50"));
  const std::string last = AnswerPrompts(*client, {"result"}).back();
  EXPECT_NE(last.find(R"("status":"approved")"), std::string::npos) << last;
  AwaitOperationEnd(*client);

  const std::vector<std::string> service_log = LogLines(service.BaseDir(), "CorvaneSiTefService");
  ASSERT_FALSE(service_log.empty());
  bool back_end_answer_logged = false;
  for (const std::string& line : service_log) {
    EXPECT_TRUE(line.empty() || line[0] == '[') << line;
    EXPECT_EQ(line.find_first_of(std::string("\r\n\x1b\0", 4)), std::string::npos) << line;
    back_end_answer_logged |=
        line.find("Venda fechada\\r\\n[13/12/2026 09:00:00] O servi") != std::string::npos;
  }
  EXPECT_TRUE(back_end_answer_logged);
  const std::vector<std::string> tef_log = LogLines(service.BaseDir(), "TEF-");
  ASSERT_FALSE(tef_log.empty());
  size_t forged_lines = 0;
  for (const std::string& line : tef_log) {
    EXPECT_EQ(line.rfind("-- ", 0), 0u) << line;
    if (line.find("FORJADO") == std::string::npos) continue;
    ++forged_lines;
    EXPECT_NE(line.find("Caixa\\r\\n-- 13/12"), std::string::npos) << line;
  }
  EXPECT_GT(forged_lines, 0u);  // the operator is logged, on its record's line
}

// The library's additional parameters, from the token, and a field the cashier types reach the
// TEF log (the configuration line, every answer given to the library): still one record a line.
TEST(LogForging, AdditionalParametersAndATypedAnswerStayOnTheirRecordsLine) {
  const std::string forged = "-- 13/12 09:00:00:000 - FinalizaTransacaoSiTefInterativo FORJADO";
  RunningService service;
  json::Object claims = SessionClaims();
  claims.Remove("additional_parameters");
  claims.Add("additional_parameters", "[10];{ValorIncluiTaxa=0};\x1b[2J\r\n" + forged);
  auto client = service.Connect();
  const std::string session = OpenSession(*client, SessionToken(claims));
  // The administrative menu's reprint of an earlier receipt asks for its date: typed with a
  // forged record in it (refused by the library as too long, and asked again until it gives up).
  client->SendText(PaymentRequest(session, "110", "12,50"));
  const std::string answer = json::Object()
                                 .Add("route", "/transaction")
                                 .Add("type", "collect")
                                 .Add("typed", "true")
                                 .Add("response", "0112\r\n" + forged + std::string("\0\x1b", 2))
                                 .ToString();
  const std::vector<std::string> choices = {"Reimpressao", "Outro"};
  size_t menus = 0;
  int typed = 0;
  for (;;) {
    const std::string message = client->ReadText(std::chrono::seconds(60));
    const std::string type = MessageType(message);
    if (type == "result" || type == "error") break;
    const auto object = json::ParseObject(message);
    ASSERT_TRUE(object) << message;
    if (type == "collect") {
      client->SendText(answer);
      ++typed;
    } else if (const std::string reply =
                   CashierAnswer(*object, menus < choices.size() ? choices[menus] : "");
               !reply.empty()) {
      menus += type == "menu";
      client->SendText(reply);
    }
  }
  AwaitOperationEnd(*client);
  ASSERT_GT(typed, 0);

  const std::vector<std::string> tef_log = LogLines(service.BaseDir(), "TEF-");
  ASSERT_FALSE(tef_log.empty());
  size_t forged_lines = 0;
  for (const std::string& line : tef_log) {
    EXPECT_EQ(line.rfind("-- ", 0), 0u) << line;
    EXPECT_EQ(line.find_first_of(std::string("\r\n\x1b\0", 4)), std::string::npos) << line;
    forged_lines += line.find("FORJADO") != std::string::npos;
  }
  EXPECT_GT(forged_lines, 1u);  // the configuration and the typed answers, on their records' lines
}

}  // namespace
