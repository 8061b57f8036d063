// Payments through the running service, the stand-in TEF library and a mock sales back end.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <set>
#include <utility>

#include "cashier.h"
#include "encoding.h"
#include "mock_back_end.h"
#include "running_service.h"
#include "service_process.h"
#include "session_tokens.h"
#include "test_certificates.h"

namespace {

// What the stand-in library and the service show, as the browser receives it.
std::string Message(const std::string& text) {
  return R"({"type":"message","message":")" + text + R"(","options":[],"can_cancel":false})";
}
const std::string kCanCancel = R"({"type":"can_cancel","can_cancel":true})";
const std::string kCardWait = Message("Insira ou passe o cartao");
const std::string kPassword = Message("Digite a senha no pinpad");
const std::string kProcessing = Message("Aguarde, em processamento");
const std::string kNotDone =
    R"({"type":"result","status":"canceled","message":"Transa\u00E7\u00E3o TEF n\u00E3o realizada."})";

// The stand-in library's receipt: copy 1 for the customer, copy 2 for the store.
struct SimReceipt {
  std::string description;
  std::string value;
  std::string card;
  std::string installments;
  std::string title = "COMPROVANTE";
  std::string nsu_line = "NSU: 000001  AUT: 112648";
  std::string original_nsu = "-";
  bool reprint = false;

  std::string Data(int copy) const {
    return std::string("[") + (reprint ? R"("*** REIMPRESSAO ***",)" : "") +
           R"("        LOJA SIMULADA","       SIMULADOR SITEF","      )" + title + R"(",")" +
           (copy == 1 ? "        VIA CLIENTE" : "    VIA ESTABELECIMENTO") + R"(",")" +
           description + R"(","VALOR: R$ )" + value + R"(","CARTAO: )" + card + R"(","PARCELAS: )" +
           installments + R"(",")" + nsu_line + R"(","NSU ORIGINAL: )" + original_nsu +
           R"(","dd\/mm\/yyyy hh:nn:ss","    TRANSACAO APROVADA"])";
  }
  // The receipt message of one printed copy.
  std::string Printed(int copy) const {
    return R"({"type":"receipt","copy_number":)" + std::to_string(copy) + R"(,"data":)" +
           Data(copy) + "}";
  }
  // The "receipt" value of a result entry.
  std::string InResult() const {
    return R"([{"copy_number":1,"data":)" + Data(1) + R"(},{"copy_number":2,"data":)" + Data(2) +
           "}]";
  }
};

// The receipt of the stand-in's credit sale of 12,50 in three instalments.
SimReceipt CreditReceipt(const std::string& nsu = "000001",
                         const std::string& authorization = "112648") {
  SimReceipt receipt{"Credito parcelado pelo estabelecimento", "12,50", "411111******1111", "03"};
  receipt.nsu_line = "NSU: " + nsu + "  AUT: " + authorization;
  return receipt;
}
const SimReceipt kCreditReceipt = CreditReceipt();

// The approved result around `entry`, the back end's keys included when given.
std::string Approved(const std::string& entry, const std::string& ids = "") {
  return R"({"type":"result","status":"approved","message":"Transa\u00E7\u00E3o TEF conclu\u00EDda com sucesso.","transaction_data":[)" +
         entry + ids + "}]}";
}
std::string Ids(int payment_id) {
  return R"(,"payment_id":)" + std::to_string(payment_id) + R"(,"company_id":42)";
}
// The entry of the stand-in's credit payment of 12,50 in three instalments, up to its receipt.
std::string CreditEntry(const std::string& payer = "Maria", const std::string& nsu = "000001",
                        const std::string& authorization = "112648") {
  return R"({"sale_id":15,"operation":"credit","card_number":"411111******1111","operator":"REDE SIMULADA","payer_name":")" +
         payer +
         R"(","institution":"00051","payment_method_code":"0202","payment_method_description":"Credito parcelado pelo estabelecimento","hash":"SIMyyyymmdd)" +
         nsu + R"(","nsu_code":")" + nsu + R"(","authorization_code":")" + authorization +
         R"(","establishment_code":"000000000012345","number_of_installments":3,"transaction_value":12.5,"transaction_date_time":"yyyy-mm-ddThh:nn:ssZ","gateway":"Software Express","receipt":)";
}

// What the browser sees of a credit sale of 12,50 in three instalments, before its result.
std::vector<std::string> CreditDialogue(const SimReceipt& receipt = kCreditReceipt) {
  return {kCardWait,   kCardWait,   kCanCancel,         kPassword,         kPassword,
          kProcessing, kProcessing, receipt.Printed(1), receipt.Printed(2)};
}
const std::vector<std::string> kCreditDialogue = CreditDialogue();

// The service with a sales back end over HTTPS that it trusts through CORVANE_CA_BUNDLE.
class PaymentEndToEnd : public ::testing::Test {
 protected:
  // `options`: the service's base folder, more of its environment (such as its locale).
  explicit PaymentEndToEnd(RunningServiceOptions options = {})
      : certificates_(MakeCertificates(back_end_dir_.path())),
        back_end_(back_end_dir_ / "server_cert.pem", back_end_dir_ / "server_key.pem"),
        service_(WithEnvironment(std::move(options))),
        client_(service_.Connect()),
        session_(OpenSession(*client_, SessionToken(SessionClaims(back_end_.BaseUrl() + "/api")))) {
  }

  // Trust in the back end's certificate, and the stand-in library's journal.
  std::vector<std::string> Environment() const {
    return {"CORVANE_CA_BUNDLE=" + (back_end_dir_ / "ca_cert.pem").string(),
            "CLISITEF_SIM_JOURNAL=" + (back_end_dir_ / "journal.txt").string()};
  }
  RunningServiceOptions WithEnvironment(RunningServiceOptions options) const {
    for (auto& setting : Environment()) options.environment.push_back(std::move(setting));
    return options;
  }

  static bool MakeCertificates(const std::filesystem::path& folder) {
    WriteTestCertificates(folder);
    return true;
  }

  // Sends the request and answers every prompt as a cashier would, until the result (or an
  // error) arrives. Every message the service sent, in order.
  std::vector<json::Object> Run(const std::string& request, const std::string& menu_choice = "",
                                bool cancel_when_allowed = false) {
    client_->SendText(request);
    return AnswerUntil(*client_, {"result", "error"}, menu_choice, cancel_when_allowed);
  }

  // Every text message the browser has received since the last call, whole, with the times that
  // come from the clock replaced by their pattern (see WithoutClock).
  std::vector<std::string> Seen() { return std::exchange(seen_, {}); }

  // `text` with the receipt times ("dd\/mm\/yyyy hh:nn:ss"), the date inside the stand-in's hash
  // ("SIMyyyymmdd") and the UTC transaction time replaced by those patterns.
  static std::string WithoutClock(const std::string& text) {
    static const std::regex receipt_time(R"(\d\d\\/\d\d\\/\d{4} \d\d:\d\d:\d\d)");
    static const std::regex hash_date(R"("hash":"SIM\d{8})");
    static const std::regex utc_time(
        R"("transaction_date_time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")");
    std::string result = std::regex_replace(text, receipt_time, R"(dd\/mm\/yyyy hh:nn:ss)");
    result = std::regex_replace(result, hash_date, R"("hash":"SIMyyyymmdd)");
    return std::regex_replace(result, utc_time,
                              R"("transaction_date_time":"yyyy-mm-ddThh:nn:ssZ")");
  }

  // Reads `client`'s messages, answering prompts, until one of the `last` types arrives. With
  // `cancel_when_allowed`, asks to cancel as soon as the service allows it.
  std::vector<json::Object> AnswerUntil(WebSocketTestClient& client,
                                        const std::set<std::string>& last,
                                        const std::string& menu_choice = "",
                                        bool cancel_when_allowed = false) {
    std::vector<json::Object> messages;
    for (;;) {
      const std::string text = client.ReadText(std::chrono::seconds(60));
      seen_.push_back(WithoutClock(text));
      auto message = json::ParseObject(text);
      EXPECT_TRUE(message) << text;
      if (!message) return messages;
      const std::string type = message->Find("type")->Text();
      messages.push_back(*message);
      if (last.contains(type)) return messages;
      if (const std::string answer = CashierAnswer(*message, menu_choice); !answer.empty()) {
        client.SendText(answer);
      } else if (type == "can_cancel" && cancel_when_allowed) {
        client.SendText(R"({"route":"/transaction/cancel","type":"cancellation"})");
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

  TempDir back_end_dir_;
  bool certificates_;
  MockBackEnd back_end_;
  RunningService service_;
  std::unique_ptr<WebSocketTestClient> client_;
  std::string session_;
  std::vector<std::string> seen_;
};

TEST_F(PaymentEndToEnd, ACreditSaleIsConfirmedPostedAndReported) {
  back_end_.Script({201, "Created", R"({"data":4711})"});
  const auto messages = Run(Payment("3", "12,50"));
  std::vector<std::string> expected = kCreditDialogue;
  expected.push_back(Approved(CreditEntry() + kCreditReceipt.InResult(), Ids(4711)));
  EXPECT_EQ(Seen(), expected);

  // The host's time of the transaction, in UTC: the stand-in answers with the current time.
  ASSERT_FALSE(messages.empty());
  const json::Object& entry = *(*messages.back().Find("transaction_data")->AsArray())[0].AsObject();
  tm host{};
  ASSERT_TRUE(
      strptime(entry.Find("transaction_date_time")->Text().c_str(), "%Y-%m-%dT%H:%M:%SZ", &host));
  EXPECT_LT(std::abs(std::difftime(timegm(&host), std::time(nullptr))), 600.0);

  // The back end's copy: the same result without the two keys it assigns, to the callback
  // address with the fixed token.
  const auto posted = back_end_.Requests();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].method, "POST");
  EXPECT_EQ(posted[0].target, std::string("/api/v1/sales/tef/callback/") + kCallbackToken);
  EXPECT_EQ(posted[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(WithoutClock(posted[0].body), Approved(CreditEntry() + kCreditReceipt.InResult()));

  // Confirmed once at the library.
  const std::string journal = ReadTextFile(back_end_dir_ / "journal.txt");
  EXPECT_NE(journal.find("FinalizaTransacaoSiTefInterativo(Confirma=1"), std::string::npos);
  EXPECT_EQ(journal.find("FinalizaTransacaoSiTefInterativo(Confirma=0"), std::string::npos);
}

// A back end that keeps its connections open gets the callback of a sale a moment after another
// over the connection the last one left, and each callback once: also when it has closed that
// connection in between, as it does with an idle one. Every sale is confirmed once.
TEST_F(PaymentEndToEnd, SalesInARowReachABackEndThatKeepsItsConnectionsOpenOnceEach) {
  back_end_.KeepConnectionsOpen();
  for (int sale = 1; sale <= 3; ++sale) {
    SCOPED_TRACE("sale " + std::to_string(sale));
    if (sale == 3) back_end_.CloseOpenConnections();
    back_end_.Script({201, "Created", R"({"data":)" + std::to_string(4710 + sale) + "}"});
    const auto messages = Run(Payment("3", "12,50"));
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().ToString().find(R"("status":"approved")"), std::string::npos)
        << messages.back().ToString();
    EXPECT_EQ(back_end_.WaitForRequests(static_cast<size_t>(sale)).size(),
              static_cast<size_t>(sale));
  }
  const std::vector<MockRequest> posted = back_end_.Requests();
  ASSERT_EQ(posted.size(), 3u);
  for (const MockRequest& request : posted) {
    EXPECT_EQ(request.target, std::string("/api/v1/sales/tef/callback/") + kCallbackToken);
  }
  EXPECT_EQ(posted[0].order_on_connection, 1u);
  // The Windows build opens a connection per request.
  if (!TestingTheWindowsBuild()) {
    EXPECT_EQ(posted[1].order_on_connection, 2u);
  }
  EXPECT_EQ(posted[2].order_on_connection, 1u);
  EXPECT_TRUE(Eventually([&] { return BackupFiles().empty(); }));
  const std::string journal = ReadTextFile(back_end_dir_ / "journal.txt");
  size_t confirmations = 0;
  for (size_t at = journal.find("Confirma=1"); at != std::string::npos;
       at = journal.find("Confirma=1", at + 1)) {
    ++confirmations;
  }
  EXPECT_EQ(confirmations, 3u) << journal;
}

TEST_F(PaymentEndToEnd, ARefusedSaleShowsTheRefusalAndFails) {
  // The stand-in's authoriser refuses values ending in ,51; the library's final code is shown as
  // an exception message, which marks the operation cancelled.
  Run(Payment("2", "12,51"));
  EXPECT_EQ(
      Seen(),
      (std::vector<std::string>{
          kCardWait, kCardWait, kCanCancel, Message("Debito a vista"), Message("Debito a vista"),
          kPassword, kPassword, kProcessing, kProcessing, Message("Transacao negada"),
          Message("Transacao negada"), Message(""),
          R"json({"type":"confirmation","message":"Negada pelo autorizador (51)","options":[],"can_cancel":false})json",
          kNotDone}));
  EXPECT_TRUE(back_end_.Requests().empty());
  EXPECT_EQ(ReadTextFile(back_end_dir_ / "journal.txt")
                .find("FinalizaTransacaoSiTefInterativo(Confirma=1"),
            std::string::npos);
}

TEST_F(PaymentEndToEnd, ASaleCancelledByTheBrowserDuringTheCardWait) {
  Run(Payment("2", "12,50"), "", /*cancel_when_allowed=*/true);
  EXPECT_EQ(
      Seen(),
      (std::vector<std::string>{
          kCardWait, kCardWait, kCanCancel, Message(""),
          R"({"type":"confirmation","message":"Opera\u00E7\u00E3o cancelada pelo operador","options":[],"can_cancel":false})",
          kNotDone}));
  EXPECT_TRUE(back_end_.Requests().empty());
  const std::string journal = ReadTextFile(back_end_dir_ / "journal.txt");
  EXPECT_NE(journal.find("Continua=-1)"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("FinalizaTransacaoSiTefInterativo(Confirma=1"), std::string::npos);
}

TEST_F(PaymentEndToEnd, ABrowserThatLeavesMidPaymentLeavesNothingConfirmed) {
  client_->SendText(Payment("3", "12,50"));
  AnswerUntil(*client_, {"can_cancel"});
  client_.reset();  // the browser's tab is closed during the card wait

  // The next sale, on a new connection, starts a new function and is confirmed on its own.
  back_end_.Script({201, "Created", R"({"data":4711})"});
  client_ = service_.Connect();
  session_ = OpenSession(*client_, SessionToken(SessionClaims(back_end_.BaseUrl() + "/api")));
  Seen();
  Run(Payment("3", "12,50"));
  // The interrupted function took the stand-in's first NSU.
  const SimReceipt receipt = CreditReceipt("000002", "120567");
  std::vector<std::string> expected = CreditDialogue(receipt);
  expected.push_back(
      Approved(CreditEntry("Maria", "000002", "120567") + receipt.InResult(), Ids(4711)));
  EXPECT_EQ(Seen(), expected);
  const std::string journal = ReadTextFile(back_end_dir_ / "journal.txt");
  const size_t confirmed = journal.find("FinalizaTransacaoSiTefInterativo(Confirma=1");
  ASSERT_NE(confirmed, std::string::npos) << journal;
  EXPECT_EQ(journal.find("FinalizaTransacaoSiTefInterativo(", confirmed + 1), std::string::npos)
      << journal;
  // The card wait was interrupted when the browser left, not left open until the next sale.
  EXPECT_NE(journal.find("Continua=-1) = -2"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("abandoned"), std::string::npos) << journal;
  EXPECT_EQ(back_end_.Requests().size(), 1u);
}

TEST_F(PaymentEndToEnd, APixSaleShowsTheQrCodeAndHasNoCardNumber) {
  back_end_.Script({201, "Created", R"({"data":7})"});
  Run(Payment("122", "30,00"));
  const SimReceipt receipt{"Pix", "30,00", "PIX", "1"};
  EXPECT_EQ(
      Seen(),
      (std::vector<std::string>{
          Message("Gerando QR Code Pix"), Message("Gerando QR Code Pix"),
          R"({"type":"qrcode","data":"00020101021226580014br.gov.bcb.pix0136simulador-000001@pix.example5204000053039865802BR5913LOJA SIMULADA6009SAO PAULO621005060000016304B1F2"})",
          Message("Aguardando o pagamento Pix"), Message("Aguardando o pagamento Pix"), kCanCancel,
          Message(""), kProcessing, kProcessing, receipt.Printed(1), receipt.Printed(2),
          Approved(
              R"({"sale_id":15,"operation":"pix","operator":"REDE SIMULADA","payer_name":"Maria","institution":"00051","payment_method_code":"0300","payment_method_description":"Pix","hash":"SIMyyyymmdd000001","nsu_code":"000001","authorization_code":"112648","establishment_code":"000000000012345","number_of_installments":1,"transaction_value":30,"transaction_date_time":"yyyy-mm-ddThh:nn:ssZ","gateway":"Software Express","receipt":)" +
                  receipt.InResult(),
              Ids(7))}));
}

TEST_F(PaymentEndToEnd, AReprintIsReportedAsAReprint) {
  back_end_.Script({201, "Created", R"({"data":1})"});
  back_end_.Script({201, "Created", R"({"data":2})"});
  Run(Payment("3", "12,50"));
  Seen();
  Run(R"({"route":"/transaction","type":"reprint","session_uuid":")" + session_ +
      R"(","operation":"113"})");
  SimReceipt reprinted = kCreditReceipt;
  reprinted.reprint = true;
  EXPECT_EQ(Seen(),
            (std::vector<std::string>{
                reprinted.Printed(1), reprinted.Printed(2),
                Approved(R"({"sale_id":15,"operation":"reprint","receipt":)" + reprinted.InResult(),
                         Ids(2))}));
}

TEST_F(PaymentEndToEnd, ACancelledDebitPaymentIsReportedAsACancellation) {
  // The library cancels only a payment it confirmed: the debit payment first (its payer stays the
  // session's).
  back_end_.Script({201, "Created", R"({"data":2})"});
  Run(Payment("2", "12,50"));
  Seen();
  back_end_.Script({201, "Created", R"({"data":3})"});
  Run(R"({"route":"/transaction","type":"cancellation","session_uuid":")" + session_ +
          R"(","operation":"200","cancellation_nsu":"000001","transaction_date":"2026-12-01 10:20:30",)"
          R"("transaction_value":"12,50","sale_id":15})",
      "Cancelamento de Debito");
  SimReceipt receipt{.description = "Cancelamento",
                     .value = "12,50",
                     .card = "507860******4321",
                     .installments = "1",
                     .title = "CANCELAMENTO",
                     .original_nsu = "000001"};
  receipt.nsu_line = "NSU: 000002  AUT: 120567";
  EXPECT_EQ(
      Seen(),
      (std::vector<std::string>{
          R"({"type":"menu","title":"Cancelamento","options":["1:Cancelamento de Credito","2:Cancelamento de Debito","3:Cancelamento de Pix"],"can_cancel":false,"back_menu":false})",
          Message("Cancelamento de debito"), Message("Cancelamento de debito"), kCardWait,
          kCardWait, kCanCancel, Message("Processando o cancelamento"),
          Message("Processando o cancelamento"), kProcessing, kProcessing, receipt.Printed(1),
          receipt.Printed(2),
          Approved(
              R"({"sale_id":15,"operation":"cancellation","operator":"REDE SIMULADA","operation":"debit","card_number":"507860******4321","operator":"REDE SIMULADA","payer_name":"Maria","institution":"00051","payment_method_code":"0100","payment_method_description":"Cancelamento","hash":"SIMyyyymmdd000002","nsu_code":"000002","authorization_code":"120567","establishment_code":"000000000012345","number_of_installments":1,"transaction_value":12.5,"transaction_date_time":"yyyy-mm-ddThh:nn:ssZ","gateway":"Software Express","receipt":)" +
                  receipt.InResult(),
              Ids(3))}));
  // The library's own questions about the payment to cancel were answered from the request.
  const std::string journal = ReadTextFile(back_end_dir_ / "journal.txt");
  EXPECT_NE(journal.find("Buffer=\"01122026\""), std::string::npos) << journal;
  EXPECT_NE(journal.find("Buffer=\"000001\""), std::string::npos) << journal;
}

TEST_F(PaymentEndToEnd, TheBackEndsAnswersAreLoggedAndTheResultAlwaysArrives) {
  struct Case {
    MockResponse answer;
    int payment_id;
    std::string log_line;  // "" when nothing is logged; log lines end in CR LF
  } cases[] = {
      {{204, "No Content", ""}, 0, ""},
      {{422, "Unprocessable Entity", R"({"message":"Venda fechada"})"},
       0,
       "] Erro ao registrar transação na API: Code: 422 - Message: Venda fechada\r\n"},
      {{500, "Internal Server Error", "<html><body>Oops</body></html>", "text/html"},
       0,
       "] Erro ao registrar transação na API: 500 - Internal Server Error\r\n"},
      {{201, "Created", R"({"data":"abc"})"},
       0,
       "] Erro ao registrar transação na API: payment_id inválido: \"abc\"\r\n"},
  };
  int nsu = 0;
  for (const Case& c : cases) {
    back_end_.Script(c.answer);
    const size_t log_before = service_.ServiceLog().size();
    Run(Payment("3", "12,50"));
    ++nsu;
    const std::string nsu_text = (nsu < 10 ? "00000" : "0000") + std::to_string(nsu);
    const std::vector<std::string> seen = Seen();
    ASSERT_FALSE(seen.empty()) << c.answer.status;
    // The stand-in's authorisation code changes with each payment: take it from the receipt.
    const size_t code_at = seen.back().find(R"("authorization_code":")");
    ASSERT_NE(code_at, std::string::npos) << seen.back();
    const std::string code = seen.back().substr(code_at + 22, 6);
    const SimReceipt receipt = CreditReceipt(nsu_text, code);
    EXPECT_EQ(seen.back(), Approved(CreditEntry("Maria", nsu_text, code) + receipt.InResult(),
                                    Ids(c.payment_id)))
        << c.answer.status;
    const std::string logged = service_.ServiceLog().substr(log_before);
    if (c.log_line.empty()) {
      EXPECT_EQ(logged.find("Erro"), std::string::npos) << logged;
    } else {
      EXPECT_NE(logged.find(c.log_line), std::string::npos) << c.answer.status << ": " << logged;
    }
  }
}

TEST_F(PaymentEndToEnd, AnUnreachableBackEndIsReportedAndTheResultStillArrives) {
  // The session's callback address points at a port nothing listens on.
  const int port = FreeTcpPort();
  session_ = OpenSession(
      *client_, SessionToken(SessionClaims("https://localhost:" + std::to_string(port) + "/")));
  Run(Payment("3", "12,50"));
  const auto result = json::ParseObject(client_->ReadText());
  ASSERT_TRUE(result);
  // The error reply comes first; the result, with no payment id, follows it.
  std::vector<std::string> seen = Seen();
  ASSERT_FALSE(seen.empty());
  const std::string error = seen.back();
  seen.back() = WithoutClock(result->ToString());
  std::vector<std::string> expected = kCreditDialogue;
  expected.push_back(Approved(CreditEntry() + kCreditReceipt.InResult(), Ids(0)));
  EXPECT_EQ(seen, expected);
  // The rest of the message is the HTTP client's own text: libcurl's, or WinHTTP's on Windows.
  const std::string reason = TestingTheWindowsBuild()
                                 ? "sending to localhost: "
                                 : "Failed to connect to localhost port " + std::to_string(port);
  EXPECT_EQ(
      error.rfind(
          R"({"type":"error","message":"Erro ao registrar transa\u00E7\u00E3o: Request Error )" +
              reason,
          0),
      0u)
      << error;
  EXPECT_NE(service_.ServiceLog().find("] Erro ao registrar transação na API: Request Error "),
            std::string::npos);
}

TEST_F(PaymentEndToEnd, AMissingValueIsRefusedBeforeTheLibrary) {
  Run(R"({"route":"/transaction","type":"transaction","session_uuid":")" + session_ +
      R"(","operation":"3","payer_name":"Maria"})");
  EXPECT_EQ(Seen(),
            std::vector<std::string>{R"({"type":"error","message":"Valor inv\u00E1lido"})"});
}

// One amount from the request to the library and to every report: what the library is asked to
// charge is what the browser and the back end are told, also beyond a 32-bit count of cents; an
// amount with more than two decimals or more digits than the library's value field carries is
// refused before the library.
TEST_F(PaymentEndToEnd, TheAmountChargedIsTheAmountReported) {
  const struct {
    const char* type;
    const char* value;
    const char* library;   // the value the library gets ("" when refused)
    const char* reported;  // transaction_value in the result and the callback
  } cases[] = {
      {"transaction", "2,675", "", ""},
      {"transaction", "10000000000,00", "", ""},
      {"transaction", "12,5", "12,50", "12.5"},
      {"transaction", "21474836,48", "21474836,48", "21474836.48"},
      {"transaction", "9999999999,99", "9999999999,99", "9999999999.99"},
      {"cancellation", "21474836,48", "21474836,48", "21474836.48"},
      {"cancellation", "0,125", "", ""},
  };
  const std::filesystem::path journal = back_end_dir_ / "journal.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " of " + c.value);
    const size_t journal_before =
        std::filesystem::exists(journal) ? ReadTextFile(journal).size() : 0;
    const size_t posted_before = back_end_.Requests().size();
    const std::string request =
        std::string(c.type) == "transaction"
            ? Payment("3", c.value)
            : R"({"route":"/transaction","type":"cancellation","session_uuid":")" + session_ +
                  R"(","operation":"200","cancellation_nsu":"000002",)"
                  R"("transaction_date":"2026-12-01 10:00:00","sale_id":15,"transaction_value":")" +
                  c.value + "\"}";
    const std::vector<json::Object> messages = Run(request);
    Seen();
    const std::string calls =
        std::filesystem::exists(journal) ? ReadTextFile(journal).substr(journal_before) : "";
    if (std::string(c.library).empty()) {
      EXPECT_EQ(messages.back().ToString(), R"({"type":"error","message":"Valor inv\u00E1lido"})");
      EXPECT_EQ(calls.find("IniciaFuncaoSiTefInterativo("), std::string::npos) << calls;
      continue;
    }
    EXPECT_NE(calls.find(std::string("Valor=\"") + c.library + "\""), std::string::npos) << calls;
    if (std::string(c.type) == "cancellation") {  // the original value the library asks for
      EXPECT_NE(calls.find(std::string("Buffer=\"") + c.library + "\", TamanhoBuffer"),
                std::string::npos)
          << calls;
    }
    const std::string reported = std::string(R"("transaction_value":)") + c.reported + ",";
    EXPECT_NE(messages.back().ToString().find(reported), std::string::npos)
        << messages.back().ToString();
    const auto posted = back_end_.WaitForRequests(posted_before + 1);
    ASSERT_EQ(posted.size(), posted_before + 1);
    EXPECT_NE(posted.back().body.find(reported), std::string::npos) << posted.back().body;
  }
}

// A service whose account has English (United States) regional settings, as the system account
// of a Windows machine where only the cashier's account was set to Brazil.
class PaymentUnderAnEnglishAccount : public PaymentEndToEnd {
 protected:
  PaymentUnderAnEnglishAccount()
      : PaymentEndToEnd({.environment = {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"}}) {}
};

TEST_F(PaymentUnderAnEnglishAccount, AmountsAreReadAndPassedOnInTheBrazilianLayout) {
  const std::filesystem::path journal = back_end_dir_ / "journal.txt";
  const std::vector<json::Object> approved = Run(Payment("3", "12,50"));
  EXPECT_NE(approved.back().ToString().find(R"("transaction_value":12.5,)"), std::string::npos)
      << approved.back().ToString();
  EXPECT_NE(ReadTextFile(journal).find(R"(Valor="12,50")"), std::string::npos);
  EXPECT_EQ(Run(Payment("3", "12.50")).back().ToString(),
            R"({"type":"error","message":"'12.50' is not a valid floating point value"})");
  EXPECT_NE(service_.ServiceLog().find(
                platform::ToSystemNarrow("Configurações regionais: separador decimal ','")),
            std::string::npos);
}

// A base folder whose name has blanks and accents, as a shop may name it.
class PaymentInAnAccentedFolder : public PaymentEndToEnd {
 protected:
  PaymentInAnAccentedFolder() : PaymentEndToEnd({.base_folder = "Automação Corvane"}) {}
};

TEST_F(PaymentInAnAccentedFolder, ASaleIsBackedUpConfirmedPostedAndLogged) {
  const std::vector<json::Object> messages = Run(Payment("3", "12,50"));
  EXPECT_NE(messages.back().ToString().find(R"("status":"approved")"), std::string::npos)
      << messages.back().ToString();
  const std::string calls = ReadTextFile(back_end_dir_ / "journal.txt");
  EXPECT_NE(calls.find("FinalizaTransacaoSiTefInterativo(Confirma=1"), std::string::npos) << calls;
  EXPECT_EQ(back_end_.WaitForRequests(1).size(), 1u);
  std::string tef_log;  // Log/mm-yyyy/TEF-dd-mm-yyyy.log
  for (const auto& entry : std::filesystem::recursive_directory_iterator(service_.BaseDir())) {
    if (entry.path().filename().string().starts_with("TEF-")) tef_log = ReadTextFile(entry);
  }
  EXPECT_NE(tef_log.find("FinalizaTransacaoSiTefInterativo"), std::string::npos) << tef_log;
  // Removed once the payment has been reported, which the result does not wait for.
  EXPECT_TRUE(Eventually([&] { return BackupFiles().empty(); })) << tef_log;
  EXPECT_NE(service_.ServiceLog().find(platform::ToSystemNarrow("O serviço foi inciado.")),
            std::string::npos);
}

// The largest resident size the service has had, in KiB (Linux).
long PeakResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// A back end that answers a callback with far more than a reply may hold: the service reads no
// more than its bound, the callback fails (kept to be posted again), and the browser still gets the
// approved result of the payment the library confirmed.
TEST_F(PaymentEndToEnd, AnOversizedReplyNeitherFillsMemoryNorHidesTheResult) {
  SKIP_FOR_THE_WINDOWS_BUILD("the service's peak memory is read from /proc");
  back_end_.Script({200, "OK", std::string(32 << 20, ' '), "application/json"});
  const long peak_before = PeakResidentKib(service_.Process().pid());
  const std::vector<json::Object> until_error = Run(Payment("3", "12,50"));
  EXPECT_EQ(until_error.back().ToString(),
            R"({"type":"error","message":"Erro ao registrar transa\u00E7\u00E3o: Request Error )"
            R"(reply body larger than 65536 bytes"})");
  const std::vector<json::Object> result = AnswerUntil(*client_, {"result"});
  EXPECT_EQ(result.back().Find("status")->Text(), "approved");
  const long growth_kib = PeakResidentKib(service_.Process().pid()) - peak_before;
  EXPECT_LT(growth_kib, 16 * 1024) << "peak resident size grew by " << growth_kib << " KiB";
  EXPECT_EQ(ReadTextFile(back_end_dir_ / "journal.txt").find("Confirma=0"), std::string::npos);
}

TEST_F(PaymentEndToEnd, APaymentApprovedBeforeACrashIsRecoveredUnderItsOwnSale) {
  SKIP_FOR_THE_WINDOWS_BUILD("the kill is preloaded into a Linux process");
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
  EXPECT_EQ(Seen(), std::vector<std::string>(kCreditDialogue.begin(), kCreditDialogue.end() - 2));
  EXPECT_EQ(service_.Process().WaitForExit(), 128 + SIGKILL);
  const std::filesystem::path journal = back_end_dir_ / "journal.txt";
  EXPECT_EQ(ReadTextFile(journal).find("FinalizaTransacaoSiTefInterativo("), std::string::npos);
  EXPECT_EQ(BackupFiles().size(), 1u);
  service_.Restart(Environment());

  // The next cashier works on sale 16; starting the library recovers the payment of sale 15,
  // whose payer the backup does not hold.
  back_end_.Script({201, "Created", R"({"data":4712})"});
  auto client = service_.Connect();
  json::Object claims = SessionClaims(back_end_.BaseUrl() + "/api");
  claims.Remove("sale_id");
  claims.Add("sale_id", 16);
  const std::string session = OpenSession(*client, SessionToken(claims));
  client->SendText(R"({"route":"/initialize","type":"initialize","session_uuid":")" + session +
                   "\"}");
  AnswerUntil(*client, {"initialize", "error"});
  const std::string calls = ReadTextFile(journal);
  const size_t document_at = calls.find("Documento=\"") + 11;
  const std::string document =
      calls.substr(document_at, calls.find('"', document_at) - document_at);
  EXPECT_EQ(
      Seen(),
      (std::vector<std::string>{
          Approved(CreditEntry("") + kCreditReceipt.InResult(), Ids(4712)),
          R"({"type":"confirmation","message":"Transa\u00E7\u00E3o TEF efetuada.\r\nFavor reimprimir \u00FAltimo Cupom.\r\nNSU: 000001\r\n\r\nN\u00BA Documento: )" +
              document +
              R"json(\r\n\r\n(Para Cielo utilizar os 6 \u00FAltimos d\u00EDgitos.)","options":["Ok"],"can_cancel":false})json",
          R"({"type":"initialize","message":"Inicializado com sucesso."})"}));
  const auto posted = back_end_.Requests();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(WithoutClock(posted[0].body), Approved(CreditEntry("") + kCreditReceipt.InResult()));

  // Reported once: the backup is gone, and the library was never asked to confirm or undo it
  // (the recovery leaves that to the library's own pending-transaction handling).
  EXPECT_EQ(BackupFiles(), std::vector<std::string>{});
  EXPECT_EQ(ReadTextFile(journal).find("FinalizaTransacaoSiTefInterativo("), std::string::npos);
}

}  // namespace
