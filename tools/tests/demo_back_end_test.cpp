// The demo sales back end over real HTTPS on the loopback interface: tokens, callbacks, QR codes,
// the page's configuration and files.
#include "demo_back_end.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <thread>

#include "base64.h"
#include "json.h"
#include "jwt.h"
#include "qr_svg.h"
#include "temp_dir.h"
#include "test_certificates.h"

namespace {

// first_sale_id 10 makes the first token's sale 10, and the tests below count from there. The
// origin "test" appears only in error messages.
DemoSettings TestSettings() {
  return ParseDemoSettings(
      R"({"secctional_code":"0007","ip_address":"10.0.0.5","store_code":"00000042",)"
      R"("additional_parameters":"[ParmsClient=1=1]","operator":"CAIXA 02","company_id":42,)"
      R"("first_sale_id":10})",
      "test");
}

// A demo back end listening on a free port, with throw-away certificates and a web root holding
// demo.html.
class RunningBackEnd {
 public:
  explicit RunningBackEnd(const std::string& public_path = "/") {
    WriteTestCertificates(dir_ / "tls");
    WriteTextFile(dir_ / "web" / "demo.html", "<p>cashier</p>\n");
    server_ = std::make_unique<httplib::SSLServer>((dir_ / "tls" / "server_cert.pem").c_str(),
                                                   (dir_ / "tls" / "server_key.pem").c_str());
    port_ = server_->bind_to_any_port("127.0.0.1");
    back_end_ = std::make_unique<DemoBackEnd>(
        TestSettings(), DemoBackEndOptions{.public_url = BaseUrl() + public_path.substr(1),
                                           .service_url = "wss://localhost:8443/",
                                           .decimal_separator = ",",
                                           .web_root = dir_ / "web"});
    back_end_->Register(*server_);
    // listen_after_bind blocks this thread until stop() is called.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only ends a server that runs: wait until it answers.
    EXPECT_EQ(Client()->Get("/api/config")->status, 200);
  }
  // Stops the server and waits for its thread before any member is destroyed. dir_, declared
  // first, is removed last, after nothing reads its files.
  ~RunningBackEnd() {
    server_->stop();
    thread_.join();
  }

  std::string BaseUrl() const { return "https://localhost:" + std::to_string(port_) + "/"; }
  DemoBackEnd& back_end() { return *back_end_; }

  // Each call makes a new client that checks the server certificate against the test CA, with
  // localhost as the host name.
  std::unique_ptr<httplib::SSLClient> Client() const {
    auto client = std::make_unique<httplib::SSLClient>("localhost", port_);
    client->set_ca_cert_path((dir_ / "tls" / "ca_cert.pem").c_str());
    client->enable_server_certificate_verification(true);
    return client;
  }

  httplib::Result PostCallback(const std::string& path, const std::string& body) const {
    return Client()->Post(path.c_str(), body, "application/json");
  }

 private:
  TempDir dir_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::unique_ptr<DemoBackEnd> back_end_;
  std::thread thread_;
};

constexpr const char* kRefusedToken = R"({"message":"Token inv\u00E1lido."})";

}  // namespace

TEST(DemoBackEnd, SessionTokensVerifyWithTheSharedKeyAndCarryTheSettings) {
  RunningBackEnd server;
  // Each POST without a body takes the next sale, 10 and then 11.
  for (const int sale_id : {10, 11}) {
    const httplib::Result reply = server.Client()->Post("/api/session-token");
    ASSERT_TRUE(reply) << sale_id;
    ASSERT_EQ(reply->status, 200);
    const std::optional<json::Object> body = json::ParseObject(reply->body);
    ASSERT_TRUE(body) << reply->body;
    EXPECT_EQ(body->Find("sale_id")->Text(), std::to_string(sale_id));

    const std::optional<TJWTToken> token = VerifyJWT(kSharedSecretKey, body->Find("token")->Text());
    ASSERT_TRUE(token);
    EXPECT_TRUE(token->verified);
    EXPECT_EQ(token->header.ToString(), R"({"typ":"JWT","alg":"HS384"})");
    EXPECT_EQ(token->claims.ToString(),
              R"({"secctional_code":"0007","ip_address":"10.0.0.5","store_code":"00000042",)"
              R"("additional_parameters":"[ParmsClient=1=1]","operator":"CAIXA 02","sale_id":)" +
                  std::to_string(sale_id) + R"(,"company_id":42,"callback_url":")" +
                  json::Object().Add("u", server.BaseUrl()).ToString().substr(6));
  }
}

TEST(DemoBackEnd, ASaleIssuedBeforeGetsATokenAgainAndTheNextSaleIsNotTaken) {
  RunningBackEnd server;
  const auto post = [&server](const std::string& body) {
    return server.Client()->Post("/api/session-token", body, "application/json");
  };
  // The sale of a token reply, once the token verifies and names the same sale; "" otherwise.
  const auto sale_of = [](const httplib::Result& reply) -> std::string {
    if (!reply || reply->status != 200) return "";
    const std::optional<json::Object> body = json::ParseObject(reply->body);
    const json::Value* token_text = body ? body->Find("token") : nullptr;
    const json::Value* sale = body ? body->Find("sale_id") : nullptr;
    if (token_text == nullptr || sale == nullptr) return "";
    const std::optional<TJWTToken> token = VerifyJWT(kSharedSecretKey, token_text->Text());
    if (!token || !token->verified) return "";
    const json::Value* claim = token->claims.Find("sale_id");
    return claim != nullptr && claim->Text() == sale->Text() ? sale->Text() : "";
  };
  // No body and an empty object both take a new sale: 10, then 11.
  ASSERT_EQ(sale_of(server.Client()->Post("/api/session-token")), "10");
  ASSERT_EQ(sale_of(post("{}")), "11");

  // Sales already issued are signed again, and spaces around the object are accepted.
  EXPECT_EQ(sale_of(post(R"({"sale_id":10})")), "10");
  EXPECT_EQ(sale_of(post(R"( {"sale_id":11} )")), "11");
  // With next_sale_id_ at 12, sale 12 is not issued yet and 9 is below first_sale_id, so both get
  // 404. A string, decimal or null sale_id gets 400, and so does a body that is not an object.
  const struct {
    const char* body;
    int status;
    const char* answer;
  } refused[] = {
      {R"({"sale_id":12})", 404, R"({"message":"Venda 12 desconhecida."})"},
      {R"({"sale_id":9})", 404, R"({"message":"Venda 9 desconhecida."})"},
      {R"({"sale_id":"10"})", 400,
       R"({"message":"sale_id n\u00E3o \u00E9 um n\u00FAmero de venda."})"},
      {R"({"sale_id":10.0})", 400,
       R"({"message":"sale_id n\u00E3o \u00E9 um n\u00FAmero de venda."})"},
      {R"({"sale_id":null})", 400,
       R"({"message":"sale_id n\u00E3o \u00E9 um n\u00FAmero de venda."})"},
      {"[10]", 400,
       R"({"message":"O corpo da requisi\u00E7\u00E3o n\u00E3o \u00E9 um objeto JSON."})"},
  };
  for (const auto& c : refused) {
    const httplib::Result reply = post(c.body);
    ASSERT_TRUE(reply) << c.body;
    EXPECT_EQ(reply->status, c.status) << c.body;
    EXPECT_EQ(reply->body, c.answer) << c.body;
  }
  // Neither a sale given again nor a refused one took a number.
  EXPECT_EQ(sale_of(server.Client()->Post("/api/session-token")), "12");
}

TEST(DemoBackEnd, CallbacksWithTheServiceTokenAreKeptAndAnsweredWithAPaymentId) {
  RunningBackEnd server;
  // A token with no claims, since the callback route checks only the signature.
  const std::string path = "/v1/sales/tef/callback/" + GenerateJWT(kSharedSecretKey, std::nullopt);
  // A cancellation names `operation` twice; the body is kept as it came.
  const std::vector<std::string> bodies = {
      R"({"type":"result","status":"approved","transaction_data":[{"sale_id":10,)"
      R"("operation":"cancellation","operator":"REDE","operation":"debit","operator":"REDE",)"
      R"("transaction_value":12.5,"nsu_code":"000001"}]})",
      R"({"type":"result","status":"approved","transaction_data":[]})",
  };
  // Payment ids follow arrival order, starting at 1.
  for (size_t i = 0; i < bodies.size(); ++i) {
    const httplib::Result reply = server.PostCallback(path, bodies[i]);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 201);
    EXPECT_EQ(reply->body, R"({"data":)" + std::to_string(i + 1) + "}");
  }

  // Read straight from the object to compare stored bodies byte for byte, duplicate keys included.
  const std::vector<ReceivedCallback> kept = server.back_end().Callbacks();
  ASSERT_EQ(kept.size(), bodies.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].payment_id, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(kept[i].body, bodies[i]);
  }

  const httplib::Result list = server.Client()->Get("/api/callbacks");
  ASSERT_TRUE(list);
  // Each body is inserted verbatim, so the expected list concatenates the raw bodies.
  EXPECT_EQ(list->body, R"({"callbacks":[{"payment_id":1,"received_at":")" + kept[0].received_at +
                            R"(","body":)" + bodies[0] + R"(},{"payment_id":2,"received_at":")" +
                            kept[1].received_at + R"(","body":)" + bodies[1] + "}]}");

  const httplib::Result page = server.Client()->Get("/callbacks");
  ASSERT_TRUE(page);
  // The page joins both operation values of the first transaction entry and then shows its
  // transaction_value.
  EXPECT_NE(page->body.find("<td>cancellation / debit</td><td>12.5</td>"), std::string::npos)
      << page->body;

  // After DELETE the list is empty.
  ASSERT_EQ(server.Client()->Delete("/api/callbacks")->status, 204);
  EXPECT_EQ(server.Client()->Get("/api/callbacks")->body, R"({"callbacks":[]})");
}

TEST(DemoBackEnd, CallbacksWithoutAValidTokenAre401AndNotKept) {
  RunningBackEnd server;
  const std::string good = GenerateJWT(kSharedSecretKey, std::nullopt);
  const std::string unsigned_header = platform::Base64UrlEncode(R"({"alg":"none"})");
  // Every case must get the same 401. One token is signed with a different key. One has its last
  // two characters replaced, chosen by the last character so that it always changes. One has an
  // alg none header and an empty signature. The rest are malformed with two, five or no segments.
  const struct {
    const char* what;
    std::string token;
  } cases[] = {
      {"another key", GenerateJWT("another key of thirty-two bytes!", std::nullopt)},
      {"tampered signature", good.substr(0, good.size() - 2) + (good.back() == 'A' ? "BB" : "AA")},
      {"alg none", unsigned_header + ".e30."},
      {"two segments", "abc.def"},
      {"five segments", "a.b.c.d.e"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    const httplib::Result reply =
        server.PostCallback("/v1/sales/tef/callback/" + c.token, R"({"type":"result"})");
    ASSERT_TRUE(reply) << c.what;
    EXPECT_EQ(reply->status, 401) << c.what;
    EXPECT_EQ(reply->body, kRefusedToken) << c.what;
  }
  // Refused callbacks are not stored.
  EXPECT_TRUE(server.back_end().Callbacks().empty());
}

TEST(DemoBackEnd, CallbackBodyMustBeAJsonObject) {
  RunningBackEnd server;
  const std::string path = "/v1/sales/tef/callback/" + GenerateJWT(kSharedSecretKey, std::nullopt);
  // The token is valid, so each 400 comes from the body: empty, an array, truncated JSON and null
  // are none of them objects.
  for (const char* body : {"", "[1]", "{\"type\":", "null"}) {
    const httplib::Result reply = server.PostCallback(path, body);
    ASSERT_TRUE(reply) << body;
    EXPECT_EQ(reply->status, 400) << body;
  }
  EXPECT_TRUE(server.back_end().Callbacks().empty());
}

TEST(DemoBackEnd, CallbackPathFollowsThePublicUrl) {
  // A public URL with path /sales/api/ moves the callback route under that path, so the bare path
  // is no longer routed and gets 404.
  RunningBackEnd server("/sales/api/");
  const std::string token = GenerateJWT(kSharedSecretKey, std::nullopt);
  EXPECT_EQ(server.PostCallback("/sales/api/v1/sales/tef/callback/" + token, "{}")->status, 201);
  EXPECT_EQ(server.PostCallback("/v1/sales/tef/callback/" + token, "{}")->status, 404);
}

// A URL without a path gives "/", a path without a final slash gets one, and one already ending in
// '/' is kept.
TEST(DemoBackEnd, UrlPathWithSlash) {
  const struct {
    const char* url;
    const char* path;
  } cases[] = {
      {"https://localhost:8444", "/"},
      {"https://localhost:8444/", "/"},
      {"https://localhost:8444/api", "/api/"},
      {"https://shop.example/a/b/", "/a/b/"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlPathWithSlash(c.url), c.path) << c.url;
}

TEST(DemoBackEnd, ServesThePageItsConfigurationAndQrCodes) {
  RunningBackEnd server;
  const std::unique_ptr<httplib::SSLClient> client = server.Client();

  const httplib::Result config = client->Get("/api/config");
  ASSERT_TRUE(config);
  // The JSON writer escapes each '/' with a backslash.
  EXPECT_EQ(config->body, R"({"service_url":"wss:\/\/localhost:8443\/","decimal_separator":","})");

  // The query of "/" is carried over to the 302 redirect.
  const httplib::Result root = client->Get("/?service=wss://x");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->status, 302);
  EXPECT_EQ(root->get_header_value("Location"), "/demo.html?service=wss://x");
  EXPECT_EQ(client->Get("/demo.html")->body, "<p>cashier</p>\n");

  // "hello" fits a version 1 code: 21 modules and a quiet zone of 4 on each side.
  const httplib::Result qr = client->Get("/qrcode.svg?text=hello");
  ASSERT_TRUE(qr);
  EXPECT_EQ(qr->status, 200);
  EXPECT_EQ(qr->get_header_value("Content-Type"), "image/svg+xml");
  // The route's body is exactly what QrCodeSvg returns, and without text the route answers 400.
  EXPECT_EQ(qr->body, QrCodeSvg("hello"));
  EXPECT_EQ(client->Get("/qrcode.svg")->status, 400);
}

TEST(QrCodeSvg, DrawsTheModulesInsideAQuietZone) {
  const std::string svg = QrCodeSvg("hello");
  // Version 1: 21 modules a side, plus a quiet zone of 4 on each side.
  EXPECT_EQ(svg.rfind(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 29 29")", 0), 0u);
  // The finder patterns' top rows: modules 0-6 and 14-20 of row 0 are dark, module 7 (the
  // separator) is light. Module (x, y) is drawn at (x + 4, y + 4).
  const struct {
    int x;
    bool dark;
  } row0[] = {{0, true}, {6, true}, {7, false}, {13, false}, {14, true}, {20, true}};
  for (const auto& module : row0) {
    const std::string square = "M" + std::to_string(module.x + 4) + " 4h1v1h-1z";
    EXPECT_EQ(svg.find(square) != std::string::npos, module.dark) << module.x;
  }
  EXPECT_THROW(QrCodeSvg(""), std::invalid_argument);
  // 8000 bytes is more than the largest QR code holds, so encoding fails.
  EXPECT_THROW(QrCodeSvg(std::string(8000, 'x')), std::runtime_error);
}

TEST(DemoSettings, TheShippedFileLoadsAndMissingKeysAreNamed) {
  // The settings file given to the build must load, with a store code and a first sale of at least
  // 1.
  const DemoSettings shipped = LoadDemoSettings(DEMO_SETTINGS_FILE);
  EXPECT_FALSE(shipped.store_code.empty());
  EXPECT_GE(shipped.first_sale_id, 1);

  // Each bad text must throw with the exact message: origin "t", then the fault. The third case
  // has every text key, so the failure comes from company_id "one", a text that is no integer.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"[]", "demo settings t: not a JSON object"},
      {R"({"ip_address":"x"})", R"(demo settings t: "secctional_code" must be a text or a number)"},
      {R"({"secctional_code":1,"ip_address":"x","store_code":"1","additional_parameters":"",)"
       R"("operator":"o","company_id":"one"})",
       R"(demo settings t: "company_id" must be an integer)"},
  };
  for (const auto& c : cases) {
    try {
      ParseDemoSettings(c.text, "t");
      // Reached only when parsing did not throw.
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.error) << c.text;
    }
  }
}
