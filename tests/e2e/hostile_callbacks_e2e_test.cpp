// What a token's callback URL and a back end's reply may make the running service do: a callback
// speaks only HTTP(S), directly or through any redirect, so a listener on any other scheme's port
// hears nothing and a local file never passes for a delivered callback; a reply beyond its bounds
// (64 KiB + 1, 256 MiB, one that drips past the time-out) fails the callback without filling the
// service's memory, and the browser still gets the approved result of the payment.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "cashier.h"
#include "mock_back_end.h"
#include "running_service.h"
#include "session_tokens.h"
#include "tcp_socket.h"
#include "test_certificates.h"
#include "test_processes.h"

namespace {

class HostileCallbacks : public ::testing::Test {
 protected:
  HostileCallbacks()
      : certificates_(Certificates(dir_.path())),
        secure_(dir_ / "server_cert.pem", dir_ / "server_key.pem"),
        listener_(OpenListeningSockets(0, true)),
        service_({.environment = {"CORVANE_CA_BUNDLE=" + (dir_ / "ca_cert.pem").string(),
                                  "CORVANE_HTTP_TIMEOUT_SECONDS=2",
                                  "CORVANE_CALLBACK_RETRY_SECONDS=3600"}}) {
    WriteTextFile(dir_ / "secret.txt", "segredo");
  }

  static bool Certificates(const std::filesystem::path& folder) {
    WriteTestCertificates(folder);
    return true;
  }

  // "127.0.0.1:<port>" of a listener that must never be connected to.
  std::string Silent() const { return "127.0.0.1:" + std::to_string(listener_.port); }
  bool ListenerHeardSomething() {
    std::vector<pollfd> waiting;
    for (const Socket& socket : listener_.sockets)
      waiting.push_back(PollEntry(socket.fd(), POLLIN));
    return PollSockets(waiting, std::chrono::milliseconds(0)) != 0;
  }

  // A credit sale whose session posts its callback to `callback_url`: its last message. The
  // callback is made before the result is sent.
  std::string Sale(const std::string& callback_url) {
    auto client = service_.Connect();
    const std::string session = OpenSession(*client, SessionToken(SessionClaims(callback_url)));
    client->SendText(PaymentRequest(session, "3", "12,50"));
    const std::string last = AnswerPrompts(*client, {"result"}).back();
    AwaitOperationEnd(*client);
    return last;
  }

  // The callbacks the service kept to post again (it did not deliver them).
  size_t KeptCallbacks() const {
    const std::filesystem::path folder = service_.BaseDir() / "Callbacks";
    if (!std::filesystem::exists(folder)) return 0;
    size_t kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      kept += entry.path().extension() == ".json";
    }
    return kept;
  }

  TempDir dir_;
  bool certificates_;
  MockBackEnd secure_;
  MockBackEnd plain_;
  ListeningSockets listener_;
  RunningService service_;
};

TEST_F(HostileCallbacks, ACallbackSpeaksOnlyHttpAndHttpsThroughEveryRedirect) {
  const std::string file = "file://" + (dir_ / "secret.txt").generic_string();
  const struct {
    const char* what;
    std::string callback_url;
    std::string redirect;  // where the HTTPS back end sends the callback; "" for none
  } cases[] = {
      {"gopher", "gopher://" + Silent() + "/_SET%20pwned%201%0D%0A#", ""},
      {"dict", "dict://" + Silent() + "/info#", ""},
      {"ftp", "ftp://" + Silent() + "/x#", ""},
      {"a local file", file + "#", ""},
      {"https redirected to gopher", secure_.BaseUrl() + "/api/",
       "gopher://" + Silent() + "/_SET%20pwned%201%0D%0A"},
      {"https redirected to dict", secure_.BaseUrl() + "/api/", "dict://" + Silent() + "/info"},
      {"https redirected to a local file", secure_.BaseUrl() + "/api/", file},
      {"https redirected to plain http", secure_.BaseUrl() + "/api/", plain_.BaseUrl() + "/api"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t kept_before = KeptCallbacks();
    const size_t secure_before = secure_.Requests().size();
    if (!c.redirect.empty()) {
      secure_.Script({307, "Temporary Redirect", "", "text/plain", {"Location: " + c.redirect}});
    }
    const std::string result = Sale(c.callback_url);
    EXPECT_NE(result.find(R"("status":"approved")"), std::string::npos) << result;
    EXPECT_FALSE(ListenerHeardSomething()) << "a connection was made";
    EXPECT_TRUE(plain_.Requests().empty());
    EXPECT_EQ(secure_.Requests().size(), secure_before + (c.redirect.empty() ? 0 : 1));
    // Not delivered: kept to be posted again.
    EXPECT_EQ(KeptCallbacks(), kept_before + 1);
  }
}

// A back end that speaks nothing newer than TLS 1.1 gets no sale: the result and the token would
// travel under a protocol broken long ago.
TEST_F(HostileCallbacks, ABackEndOlderThanTls12GetsNoCallback) {
  MockBackEnd outdated(dir_ / "server_cert.pem", dir_ / "server_key.pem", TLS1_1_VERSION);
  const std::string result = Sale(outdated.BaseUrl() + "/api/");
  EXPECT_NE(result.find(R"("status":"approved")"), std::string::npos) << result;
  EXPECT_TRUE(outdated.Requests().empty());
  EXPECT_EQ(KeptCallbacks(), 1u);
}

TEST_F(HostileCallbacks, AReplyBeyondItsBoundsFailsTheCallbackNotTheSale) {
  // The Windows build runs under Wine, whose memory is not the service's own: the peak is read for
  // the Linux service only, and not under a sanitizer.
  const bool peak_known = !TestingTheWindowsBuild() && !BuiltWithSanitizer();
  // A first sale, so that the peak below is the service's own at work.
  ASSERT_NE(Sale(plain_.BaseUrl() + "/api/").find(R"("status":"approved")"), std::string::npos);
  const long peak_before = peak_known ? ProcessStatus(service_.Process().pid(), "VmHWM") : 0;
  ASSERT_GE(peak_before, 0);

  MockResponse dripping(200, "OK", std::string(200, 'a'), "text/plain");
  dripping.drip = std::chrono::milliseconds(50);  // 10 s for the body; the time-out is 2 s
  const struct {
    const char* what;
    MockResponse reply;
  } cases[] = {
      {"64 KiB + 1", {200, "OK", std::string(64 * 1024 + 1, 'a'), "text/plain"}},
      {"256 MiB", {200, "OK", std::string(256u << 20, 'a'), "text/plain"}},
      {"a drip past the time-out", dripping},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t kept_before = KeptCallbacks();
    plain_.Script(c.reply);
    const std::string result = Sale(plain_.BaseUrl() + "/api/");
    EXPECT_NE(result.find(R"("status":"approved")"), std::string::npos) << result;
    EXPECT_EQ(KeptCallbacks(), kept_before + 1);
  }
  if (peak_known) {
    const long peak_after = ProcessStatus(service_.Process().pid(), "VmHWM");
    EXPECT_LT(peak_after - peak_before, 32 * 1024)
        << "peak " << peak_before << " -> " << peak_after << " KiB";
  }
}

}  // namespace
