/*
 * Tests how the data module posts a transaction result to the sale's callback address. The module
 * appends "v1/sales/tef/callback/" and the token to the address, adding a slash when the address
 * lacks one. It writes the payment id from the answer's "data" and the company id into the
 * result's first transaction_data entry. It logs each step, keeps a post the back end did not take
 * as a file for a later retry, and reports a failed request to the browser. The fixture replaces
 * the HTTP function, so a test either scripts the answer directly or lets the request reach a
 * MockBackEnd server.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "dm_test_peer.h"
#include "fake_client_channel.h"
#include "mock_back_end.h"
#include "session_tokens.h"
#include "temp_dir.h"

namespace {

class CallbackTest : public ::testing::Test {
 protected:
  // The configuration points at an ini file that is never written.
  CallbackTest() : config_(dir_ / "none.ini") {
    DataModuleEnvironment environment;
    environment.base_dir = dir_.path();
    environment.config = &config_;
    environment.log = [this](const std::string& line) { log_.push_back(line); };
    environment.clock = &clock_;
    // The sales back end answers from back_end_answer_ when a test sets it, without a server;
    // otherwise the request goes out over HTTP.
    environment.http = [this](const std::string& method, const std::string& url,
                              const TArrayParamRequest& params, const std::string& body) {
      // With no scripted answer, the request really goes out, which is how the MockBackEnd tests
      // receive it.
      if (!back_end_answer_) return ExecuteRequest(method, url, params, body);
      posted_.push_back(method + " " + url + " " + body);
      return back_end_answer_();
    };
    dm_ = std::make_unique<TDmSitef>(environment);
    // Each test starts with company 42 and an empty callback address.
    SetCallbackUrl("");
  }

  // The sale the posts report: company 42, its callback address `url`.
  void SetCallbackUrl(const std::string& url) {
    // Fields not named here keep their defaults.
    TDmSitefTestPeer::Sale(*dm_).SetOperationSale({.empresa_id = 42, .callback_url = url});
  }

  // Keys serialize in the order they are added, so this object prints exactly as kSentResult.
  static json::Object Result() {
    json::Object entry;
    entry.Add("sale_id", 15).Add("operation", "credit").Add("receipt", json::Array());
    json::Array entries;
    entries.Add(std::move(entry));
    json::Object result;
    result.Add("type", "result")
        .Add("status", "approved")
        .Add("transaction_data", std::move(entries));
    return result;
  }

  // The files of the callbacks kept to be posted again, in name order.
  std::vector<std::filesystem::path> KeptFiles() const {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::exists(dir_ / "Callbacks")) return files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "Callbacks")) {
      files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  TempDir dir_;
  platform::ProfileFile config_;
  std::vector<std::string> log_;
  // The clock stands still during a test, as the "0 ms" in the expected log lines needs.
  platform::FixedClock clock_{platform::FromLocalParts({2026, 12, 9, 10, 0, 0})};
  std::function<TRestResponse()> back_end_answer_;
  std::vector<std::string> posted_;  // "METHOD url body", when back_end_answer_ answers
  FakeClientChannel channel_;
  std::unique_ptr<TDmSitef> dm_;
};

// The last segment of every callback path.
const std::string kToken = kCallbackToken;
const std::string kSentResult =
    R"({"type":"result","status":"approved","transaction_data":[{"sale_id":15,"operation":"credit","receipt":[]}]})";

// A 201 answer whose "data" is 4711 gives payment_id 4711 and company_id 42, appended after the
// entry's existing keys.
TEST_F(CallbackTest, PostsTheResultAndRecordsThePaymentId) {
  MockBackEnd back_end;
  back_end.Script({201, "Created", R"({"data":4711})"});
  SetCallbackUrl(back_end.BaseUrl() + "/api");
  json::Object result = Result();
  EXPECT_TRUE(dm_->PostTransactionCallback(result));

  const auto requests = back_end.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/v1/sales/tef/callback/" + kToken);
  EXPECT_EQ(requests[0].body, kSentResult);
  // The slash completes the address of this post only, not the sale's.
  EXPECT_EQ(TDmSitefTestPeer::Sale(*dm_).OperationSale().callback_url, back_end.BaseUrl() + "/api");
  EXPECT_EQ(
      result.ToString(),
      R"({"type":"result","status":"approved","transaction_data":[{"sale_id":15,"operation":"credit","receipt":[],"payment_id":4711,"company_id":42}]})");
  EXPECT_EQ(log_,
            std::vector<std::string>{"Registro da transação enviado à API: 201 Created, 0 ms."});
}

// The address already ends in "/", so the target starts "/v1/...". The string "15" in "data" is
// still recorded as the number 15.
TEST_F(CallbackTest, AnAddressEndingInASlashGetsNoSecondOne) {
  MockBackEnd back_end;
  back_end.Script({200, "OK", R"({"data":"15"})"});
  SetCallbackUrl(back_end.BaseUrl() + "/");
  json::Object result = Result();
  EXPECT_TRUE(dm_->PostTransactionCallback(result));
  EXPECT_EQ(back_end.Requests().at(0).target, "/v1/sales/tef/callback/" + kToken);
  EXPECT_NE(result.ToString().find(R"("payment_id":15,"company_id":42)"), std::string::npos);
}

// Any 2xx answer returns true, whether the body is empty, an object without "data" or an array,
// and leaves payment_id 0. A non-2xx answer returns false. Its log line uses the body's "message"
// when there is one, otherwise the code and status text.
TEST_F(CallbackTest, AnswersOfTheBackEnd) {
  // A result the back end did not take (no 2xx) is also kept to be posted again.
  const struct {
    TRestResponse answer;
    bool posted;
    std::vector<std::string> log;
  } cases[] = {
      {{204, "No Content", ""},
       true,
       {"Registro da transação enviado à API: 204 No Content, 0 ms."}},
      {{200, "OK", R"({"id":1})"}, true, {"Registro da transação enviado à API: 200 OK, 0 ms."}},
      {{200, "OK", "[4711]"}, true, {"Registro da transação enviado à API: 200 OK, 0 ms."}},
      {{422, "Unprocessable Entity", R"({"message":"Venda não encontrada"})"},
       false,
       {"Registro da transação enviado à API: 422 Unprocessable Entity, 0 ms.",
        "Erro ao registrar transação na API: Code: 422 - Message: Venda não encontrada"}},
      {{500, "Internal Server Error", "<html>down</html>"},
       false,
       {"Registro da transação enviado à API: 500 Internal Server Error, 0 ms.",
        "Erro ao registrar transação na API: 500 - Internal Server Error"}},
  };
  SetCallbackUrl("https://vendas.example/api");
  for (const auto& c : cases) {
    // Captures c by reference, which holds only for the iteration that sets it.
    back_end_answer_ = [&] { return c.answer; };
    posted_.clear();
    log_.clear();
    json::Object result = Result();
    // Counting first lets each refused case show that exactly one new file was kept.
    const size_t kept_before = KeptFiles().size();
    EXPECT_EQ(dm_->PostTransactionCallback(result), c.posted) << c.answer.StatusCode;
    EXPECT_EQ(posted_, std::vector<std::string>{"POST https://vendas.example/api/"
                                                "v1/sales/tef/callback/" +
                                                kToken + " " + kSentResult})
        << c.answer.StatusCode;
    std::vector<std::string> log = c.log;
    if (!c.posted) {
      ASSERT_EQ(KeptFiles().size(), kept_before + 1) << c.answer.StatusCode;
      log.push_back("Registro da transação guardado para novo envio: " +
                    KeptFiles().back().string());
    }
    EXPECT_EQ(log_, log) << c.answer.StatusCode;
    // Every case still records payment_id 0 and company_id 42.
    EXPECT_NE(result.ToString().find(R"("payment_id":0,"company_id":42}]})"), std::string::npos)
        << c.answer.StatusCode;
  }
  // No ConnectionLink::Scope was open in this test, and nothing reached channel_.
  EXPECT_TRUE(channel_.TakeSent().empty());
}

// A request that throws returns false. The log gets four lines: the error, the kept file, the
// result with payment_id 0, and the error reply. Inside the Scope, that reply goes to the browser
// with its non-ASCII letters escaped.
TEST_F(CallbackTest, AnUnreachableBackEndIsReportedToTheBrowser) {
  SetCallbackUrl("https://vendas.example/");
  back_end_answer_ = []() -> TRestResponse {
    throw std::runtime_error("Request Error Couldn't connect to server");
  };
  json::Object result = Result();
  // Makes channel_ the connection that receives the error reply during this call.
  ConnectionLink::Scope scope(channel_);
  EXPECT_FALSE(dm_->PostTransactionCallback(result));
  ASSERT_EQ(log_.size(), 4u);
  EXPECT_EQ(log_[0],
            "Erro ao registrar transação na API: Request Error Couldn't connect to server");
  ASSERT_EQ(KeptFiles().size(), 1u);
  EXPECT_EQ(log_[1], "Registro da transação guardado para novo envio: " + KeptFiles()[0].string());
  EXPECT_EQ(
      log_[2],
      R"({"type":"result","status":"approved","transaction_data":[{"sale_id":15,"operation":"credit","receipt":[],"payment_id":0,"company_id":42}]})");
  EXPECT_EQ(log_[3],
            "Resposta de erro: Erro ao registrar transação: Request Error Couldn't connect to "
            "server");
  const auto sent = channel_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(
      sent[0],
      R"({"type":"error","message":"Erro ao registrar transa\u00E7\u00E3o: Request Error Couldn't connect to server"})");
}

// The non-integer value is logged in its JSON form. The post still counts as taken, and payment_id
// becomes 0.
TEST_F(CallbackTest, APaymentIdThatIsNotAnIntegerIsLoggedAndRecordedAsZero) {
  const struct {
    const char* body;
    const char* logged;
  } cases[] = {{R"({"data":"abc"})", R"("abc")"},
               {R"({"data":4711.5})", "4711.5"},
               {R"({"data":null})", "null"},
               {R"({"data":[1]})", "[1]"}};
  SetCallbackUrl("https://vendas.example/");
  for (const auto& c : cases) {
    back_end_answer_ = [&] { return TRestResponse{200, "OK", c.body}; };
    log_.clear();
    json::Object result = Result();
    EXPECT_TRUE(dm_->PostTransactionCallback(result)) << c.body;
    const std::vector<std::string> expected = {
        "Registro da transação enviado à API: 200 OK, 0 ms.",
        std::string("Erro ao registrar transação na API: payment_id inválido: ") + c.logged};
    EXPECT_EQ(log_, expected) << c.body;
    EXPECT_NE(result.ToString().find(R"("payment_id":0,"company_id":42)"), std::string::npos);
  }
}

// An existing key is removed and appended again, so "x" comes before "payment_id". Other entries
// are left alone. The call returns false and leaves the object unchanged when transaction_data is
// missing or empty.
TEST(SetTransactionDataValue, ReplacesTheKeyOfTheFirstEntryOnly) {
  json::Object entry;
  entry.Add("payment_id", 1).Add("x", 2);
  json::Array entries;
  entries.Add(std::move(entry)).Add(json::Object());
  json::Object result;
  result.Add("transaction_data", std::move(entries));
  EXPECT_TRUE(TDmSitef::SetTransactionDataValue(result, "payment_id", 7));
  EXPECT_EQ(result.ToString(), R"({"transaction_data":[{"x":2,"payment_id":7},{}]})");

  json::Object unauthorized;
  unauthorized.Add("type", "result").Add("status", "unauthorized");
  EXPECT_FALSE(TDmSitef::SetTransactionDataValue(unauthorized, "payment_id", 7));
  EXPECT_EQ(unauthorized.ToString(), R"({"type":"result","status":"unauthorized"})");
  json::Object empty_list;
  empty_list.Add("transaction_data", json::Array());
  EXPECT_FALSE(TDmSitef::SetTransactionDataValue(empty_list, "payment_id", 7));
}

}  // namespace
