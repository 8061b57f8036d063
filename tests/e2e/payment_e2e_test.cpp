// Payments through the running service, the stand-in TEF library and a mock sales back end.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <set>

#include "mock_back_end.h"
#include "running_service.h"
#include "service_process.h"
#include "session_tokens.h"
#include "test_certificates.h"

namespace {

// The service with a sales back end over HTTPS that it trusts through CORVANE_CA_BUNDLE.
class PaymentEndToEnd : public ::testing::Test {
 protected:
  PaymentEndToEnd()
      : certificates_(MakeCertificates(back_end_dir_.path())),
        back_end_(back_end_dir_ / "server_cert.pem", back_end_dir_ / "server_key.pem"),
        service_({.environment = Environment()}),
        client_(service_.Connect()),
        session_(OpenSession(*client_, SessionToken(SessionClaims(back_end_.BaseUrl() + "/api")))) {
  }

  // Trust in the back end's certificate, and the stand-in library's journal.
  std::vector<std::string> Environment() const {
    return {"CORVANE_CA_BUNDLE=" + (back_end_dir_ / "ca_cert.pem").string(),
            "CLISITEF_SIM_JOURNAL=" + (back_end_dir_ / "journal.txt").string()};
  }

  static bool MakeCertificates(const std::filesystem::path& folder) {
    WriteTestCertificates(folder);
    return true;
  }

  // Sends the request and answers every prompt as a cashier would, until the result (or an
  // error) arrives. Every message the service sent, in order.
  std::vector<json::Object> Run(const std::string& request, const std::string& menu_choice = "") {
    client_->SendText(request);
    return AnswerUntil(*client_, {"result", "error"}, menu_choice);
  }

  // Reads `client`'s messages, answering prompts, until one of the `last` types arrives.
  static std::vector<json::Object> AnswerUntil(WebSocketTestClient& client,
                                               const std::set<std::string>& last,
                                               const std::string& menu_choice = "") {
    std::vector<json::Object> messages;
    for (;;) {
      const std::string text = client.ReadText(std::chrono::seconds(60));
      auto message = json::ParseObject(text);
      EXPECT_TRUE(message) << text;
      if (!message) return messages;
      const std::string type = message->Find("type")->Text();
      messages.push_back(*message);
      if (last.contains(type)) return messages;
      if (type == "menu") {
        std::string chosen = message->Find("options")->AsArray()->operator[](0).Text();
        for (const auto& option : *message->Find("options")->AsArray()) {
          if (!menu_choice.empty() && option.Text().find(menu_choice) != std::string::npos) {
            chosen = option.Text();
          }
        }
        client.SendText(R"({"route":"/transaction","type":"menu","response":")" + chosen + "\"}");
      } else if (type == "collect") {
        client.SendText(
            R"({"route":"/transaction","type":"collect","typed":"true","response":"03"})");
      } else if (type == "question") {
        client.SendText(R"({"route":"/transaction","type":"question","response":"Sim"})");
      } else if (type == "confirmation") {
        client.SendText(R"({"route":"/transaction","type":"confirmation"})");
      }
    }
  }

  std::string Payment(const std::string& operation, const std::string& value) {
    return R"({"route":"/transaction","type":"transaction","session_uuid":")" + session_ +
           R"(","operation":")" + operation + R"(","payer_name":"Maria","sale_id":15,)" +
           R"("transaction_value":")" + value + R"(","number_of_installments":3})";
  }

  // The service's backup files of unconfirmed transactions.
  std::vector<std::string> BackupFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(service_.BaseDir())) {
      if (entry.path().extension() == ".tef") names.push_back(entry.path().filename().string());
    }
    return names;
  }

  static std::vector<std::string> Types(const std::vector<json::Object>& messages) {
    std::vector<std::string> types;
    for (const auto& message : messages) types.push_back(message.Find("type")->Text());
    return types;
  }

  static std::vector<std::string> Keys(const json::Object& object) {
    std::vector<std::string> keys;
    for (const auto& member : object) keys.push_back(member.name);
    return keys;
  }

  TempDir back_end_dir_;
  bool certificates_;
  MockBackEnd back_end_;
  RunningService service_;
  std::unique_ptr<WebSocketTestClient> client_;
  std::string session_;
};

TEST_F(PaymentEndToEnd, ACreditSaleIsConfirmedPostedAndReported) {
  back_end_.Script({201, "Created", R"({"data":4711})"});
  const auto messages = Run(Payment("3", "12,50"), "Parcelado pelo Estabelecimento");
  const auto types = Types(messages);
  ASSERT_FALSE(messages.empty());
  ASSERT_EQ(types.back(), "result") << messages.back().ToString();

  // Two receipt copies come before the result.
  std::vector<json::Object> receipts;
  for (const auto& message : messages) {
    if (message.Find("type")->Text() == "receipt") receipts.push_back(message);
  }
  ASSERT_EQ(receipts.size(), 2u);
  EXPECT_EQ(receipts[0].Find("copy_number")->Text(), "1");
  EXPECT_EQ(receipts[1].Find("copy_number")->Text(), "2");

  const json::Object& result = messages.back();
  EXPECT_EQ(Keys(result),
            (std::vector<std::string>{"type", "status", "message", "transaction_data"}));
  EXPECT_EQ(result.Find("status")->Text(), "approved");
  const json::Object& entry = *(*result.Find("transaction_data")->AsArray())[0].AsObject();
  EXPECT_EQ(Keys(entry), (std::vector<std::string>{
                             "sale_id", "operation", "card_number", "operator", "payer_name",
                             "institution", "payment_method_code", "payment_method_description",
                             "hash", "nsu_code", "authorization_code", "establishment_code",
                             "number_of_installments", "transaction_value", "transaction_date_time",
                             "gateway", "receipt", "payment_id", "company_id"}));
  EXPECT_EQ(entry.Find("sale_id")->Text(), "15");
  EXPECT_EQ(entry.Find("operation")->Text(), "credit");
  EXPECT_EQ(entry.Find("card_number")->Text(), "411111******1111");
  EXPECT_EQ(entry.Find("payer_name")->Text(), "Maria");
  EXPECT_EQ(entry.Find("transaction_value")->Text(), "12.5");
  EXPECT_EQ(entry.Find("gateway")->Text(), "Software Express");
  EXPECT_EQ(entry.Find("payment_id")->Text(), "4711");
  EXPECT_EQ(entry.Find("company_id")->Text(), "42");
  EXPECT_EQ(entry.Find("receipt")->AsArray()->Size(), 2u);

  // The back end's copy: the same result without the two keys it assigns.
  const auto posted = back_end_.Requests();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].method, "POST");
  EXPECT_EQ(posted[0].target.rfind(
                "/api/v1/sales/tef/callback/eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzM4NCJ9.e30.", 0),
            0u)
      << posted[0].target;
  EXPECT_EQ(posted[0].Header("Content-Type"), "application/json");
  json::Object copy = result;
  json::Object& copy_entry = *(*copy.Find("transaction_data")->AsArray())[0].AsObject();
  copy_entry.Remove("payment_id");
  copy_entry.Remove("company_id");
  EXPECT_EQ(posted[0].body, copy.ToString());

  // Confirmed once at the library.
  const std::string journal = ReadTextFile(back_end_dir_ / "journal.txt");
  EXPECT_NE(journal.find("FinalizaTransacaoSiTefInterativo(Confirma=1"), std::string::npos);
  EXPECT_EQ(journal.find("FinalizaTransacaoSiTefInterativo(Confirma=0"), std::string::npos);
}

TEST_F(PaymentEndToEnd, ARefusedSaleShowsTheRefusalAndFails) {
  // The stand-in's authoriser refuses values ending in ,51; the library's final code is shown as
  // an exception message, which marks the operation cancelled.
  const auto messages = Run(Payment("2", "12,51"));
  ASSERT_GE(messages.size(), 2u);
  const json::Object& shown = messages[messages.size() - 2];
  EXPECT_EQ(shown.Find("type")->Text(), "confirmation") << shown.ToString();
  EXPECT_EQ(
      messages.back().ToString(),
      R"({"type":"result","status":"canceled","message":"Transa\u00E7\u00E3o TEF n\u00E3o realizada."})");
  EXPECT_TRUE(back_end_.Requests().empty());
  EXPECT_EQ(ReadTextFile(back_end_dir_ / "journal.txt")
                .find("FinalizaTransacaoSiTefInterativo(Confirma=1"),
            std::string::npos);
}

TEST_F(PaymentEndToEnd, APixSaleShowsTheQrCodeAndHasNoCardNumber) {
  back_end_.Script({201, "Created", R"({"data":7})"});
  const auto messages = Run(Payment("122", "30,00"));
  ASSERT_FALSE(messages.empty());
  ASSERT_EQ(messages.back().Find("status")->Text(), "approved") << messages.back().ToString();
  bool qrcode_first = false;
  for (const auto& message : messages) {
    const std::string type = message.Find("type")->Text();
    if (type == "qrcode") {
      qrcode_first = !message.Find("data")->Text().empty();
      break;
    }
    if (type == "result") break;
  }
  EXPECT_TRUE(qrcode_first);
  const json::Object& entry = *(*messages.back().Find("transaction_data")->AsArray())[0].AsObject();
  EXPECT_EQ(entry.Find("operation")->Text(), "pix");
  EXPECT_EQ(entry.Find("card_number"), nullptr);
  EXPECT_EQ(entry.Find("payment_id")->Text(), "7");
}

TEST_F(PaymentEndToEnd, AReprintIsReportedAsAReprint) {
  back_end_.Script({201, "Created", R"({"data":1})"});
  back_end_.Script({201, "Created", R"({"data":2})"});
  ASSERT_EQ(Run(Payment("3", "12,50")).back().Find("status")->Text(), "approved");
  const auto messages = Run(R"({"route":"/transaction","type":"reprint","session_uuid":")" +
                            session_ + R"(","operation":"113"})");
  ASSERT_FALSE(messages.empty());
  const json::Object& result = messages.back();
  ASSERT_EQ(result.Find("status")->Text(), "approved") << result.ToString();
  const json::Object& entry = *(*result.Find("transaction_data")->AsArray())[0].AsObject();
  EXPECT_EQ(Keys(entry), (std::vector<std::string>{"sale_id", "operation", "receipt", "payment_id",
                                                   "company_id"}));
  EXPECT_EQ(entry.Find("operation")->Text(), "reprint");
}

TEST_F(PaymentEndToEnd, AnUnreachableBackEndIsReportedAndTheResultStillArrives) {
  // The session's callback address points at a port nothing listens on.
  session_ = OpenSession(
      *client_,
      SessionToken(SessionClaims("https://localhost:" + std::to_string(FreeTcpPort()) + "/")));
  // The error reply comes first; the result follows it.
  const auto messages = Run(Payment("3", "12,50"));
  ASSERT_FALSE(messages.empty());
  const std::string error = messages.back().ToString();
  EXPECT_EQ(
      error.rfind(
          R"({"type":"error","message":"Erro ao registrar transa\u00E7\u00E3o: Request Error )", 0),
      0u)
      << error;
  const auto result = json::ParseObject(client_->ReadText());
  ASSERT_TRUE(result);
  ASSERT_EQ(result->Find("status")->Text(), "approved");
  const json::Object& entry = *(*result->Find("transaction_data")->AsArray())[0].AsObject();
  EXPECT_EQ(entry.Find("payment_id")->Text(), "0");
  EXPECT_NE(service_.ServiceLog().find("] Erro ao registrar transação na API: Request Error "),
            std::string::npos);
}

TEST_F(PaymentEndToEnd, ACancelledDebitPaymentIsReportedAsACancellation) {
  back_end_.Script({201, "Created", R"({"data":3})"});
  const auto messages = Run(
      R"({"route":"/transaction","type":"cancellation","session_uuid":")" + session_ +
          R"(","operation":"200","cancellation_nsu":"000123","transaction_date":"2026-12-01 10:20:30",)"
          R"("transaction_value":"12,50","sale_id":15})",
      "Cancelamento de Debito");
  ASSERT_FALSE(messages.empty());
  const json::Object& result = messages.back();
  ASSERT_EQ(result.Find("status")->Text(), "approved") << result.ToString();
  const json::Object& entry = *(*result.Find("transaction_data")->AsArray())[0].AsObject();
  const std::vector<std::string> keys = Keys(entry);
  ASSERT_GE(keys.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 6),
            (std::vector<std::string>{"sale_id", "operation", "operator", "operation",
                                      "card_number", "operator"}));
  EXPECT_EQ(entry[1].value.Text(), "cancellation");
  EXPECT_EQ(entry[3].value.Text(), "debit");
  // The library's own questions about the payment to cancel were answered from the request.
  const std::string journal = ReadTextFile(back_end_dir_ / "journal.txt");
  EXPECT_NE(journal.find("Buffer=\"01122026\""), std::string::npos) << journal;
  EXPECT_NE(journal.find("Buffer=\"000123\""), std::string::npos) << journal;
}

TEST_F(PaymentEndToEnd, AMissingValueIsRefusedBeforeTheLibrary) {
  const auto messages = Run(R"({"route":"/transaction","type":"transaction","session_uuid":")" +
                            session_ + R"(","operation":"3","payer_name":"Maria"})");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].ToString(), R"({"type":"error","message":"Valor inv\u00E1lido"})");
}

TEST_F(PaymentEndToEnd, APaymentApprovedBeforeACrashIsRecoveredUnderItsOwnSale) {
  // Sale 15 is approved; the service dies as soon as its backup file is in place, before the
  // library is told to confirm.
  std::vector<std::string> crashing = Environment();
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  crashing.insert(
      crashing.end(),
      {std::string("LD_PRELOAD=") + KILL_AFTER_RENAME_LIBRARY, "CORVANE_KILL_AFTER_RENAME_TO=.tef",
       // The sanitizer's runtime need not come first for this test.
       std::string("ASAN_OPTIONS=") + (asan_options ? asan_options : "") +
           ":verify_asan_link_order=0"});
  service_.Restart(crashing);
  client_ = service_.Connect();
  session_ = OpenSession(*client_, SessionToken(SessionClaims(back_end_.BaseUrl() + "/api")));
  client_->SendText(Payment("3", "12,50"));
  EXPECT_THROW(AnswerUntil(*client_, {"result", "error"}), std::runtime_error);
  EXPECT_EQ(service_.Process().WaitForExit(), 128 + SIGKILL);
  const std::filesystem::path journal = back_end_dir_ / "journal.txt";
  EXPECT_EQ(ReadTextFile(journal).find("FinalizaTransacaoSiTefInterativo("), std::string::npos);
  EXPECT_EQ(BackupFiles().size(), 1u);
  service_.Restart(Environment());

  // The next cashier works on sale 16; starting the library recovers the payment of sale 15.
  back_end_.Script({201, "Created", R"({"data":4712})"});
  auto client = service_.Connect();
  json::Object claims = SessionClaims(back_end_.BaseUrl() + "/api");
  claims.Remove("sale_id");
  claims.Add("sale_id", 16);
  const std::string session = OpenSession(*client, SessionToken(claims));
  client->SendText(R"({"route":"/initialize","type":"initialize","session_uuid":")" + session +
                   "\"}");
  const auto messages = AnswerUntil(*client, {"initialize", "error"});
  const json::Object* result = nullptr;
  for (const auto& message : messages) {
    if (message.Find("type")->Text() == "result") result = &message;
  }
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->Find("status")->Text(), "approved") << result->ToString();
  const json::Object& entry = *(*result->Find("transaction_data")->AsArray())[0].AsObject();
  EXPECT_EQ(entry.Find("sale_id")->ToString(), "15");
  EXPECT_EQ(entry.Find("transaction_value")->ToString(), "12.5");
  EXPECT_EQ(entry.Find("payment_id")->ToString(), "4712");
  const auto posted = back_end_.Requests();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_NE(posted[0].body.find(R"("transaction_data":[{"sale_id":15,)"), std::string::npos)
      << posted[0].body;

  // Reported once: the backup is gone, and the library was never asked to confirm or undo it
  // (the recovery leaves that to the library's own pending-transaction handling).
  EXPECT_EQ(BackupFiles(), std::vector<std::string>{});
  EXPECT_EQ(ReadTextFile(journal).find("FinalizaTransacaoSiTefInterativo("), std::string::npos);
}

}  // namespace
