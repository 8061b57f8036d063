// The service binary's WebSocket endpoint from outside: TLS versions, plain TCP, the upgrade
// bytes, and the listener across pause and continue.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>

#include "running_service.h"
#include "service_process.h"
#include "temp_dir.h"
#include "test_certificates.h"
#include "websocket_test_client.h"

namespace {

// Each test gets its own base directory as a temporary directory, a port and a service process.
// Start must run before Listening, NotListening or any client, because port_ is 0 until then.
// TearDown asks the service to stop and expects exit code 0. It does nothing when Start never ran.
class WebSocketEndpointEndToEnd : public ::testing::Test {
 protected:
  // With certificates, returns once the service listens; without, it must not.
  void Start(bool with_certificates = true) {
    // Without certificates the service never listens, so no port can be learned from it. A free
    // port is picked here and passed by --port so the test knows which port must stay closed.
    if (!with_certificates) {
      port_ = FreeTcpPort();
      service_ = std::make_unique<ServiceProcess>(std::vector<std::string>{
          "--base-dir", dir_.path().string(), "--port", std::to_string(port_)});
      return;
    }
    // The certificates go into the Certificado subdirectory of the base directory before the
    // start, where the service looks for them. StartListeningService then reports the port it
    // actually listens on.
    WriteTestCertificates(dir_ / "Certificado");
    ListeningService started =
        StartListeningService({"--base-dir", dir_.path().string()}, dir_.path());
    service_ = std::move(started.process);
    port_ = started.port;
  }
  bool Listening() {
    return Eventually([&] { return CanConnect(port_); });
  }
  // Down, and still down a while later.
  bool NotListening() {
    // Both conditions must hold: the port must first stop accepting, and then go on refusing for a
    // whole window. A listener that closes and briefly comes back still fails.
    return Eventually([&] { return !CanConnect(port_); }) &&
           Throughout([&] { return !CanConnect(port_); });
  }
  std::string ServiceLog() { return ReadServiceLog(dir_.path()); }
  void TearDown() override {
    if (!service_) return;
    service_->RequestStop();
    EXPECT_EQ(service_->WaitForExit(), 0);
  }

  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<ServiceProcess> service_;
};

TEST_F(WebSocketEndpointEndToEnd, SpeaksTls12Only) {
  Start();
  ASSERT_TRUE(Listening());
  // The default client negotiates TLS 1.2. Clients pinned to exactly 1.1 or exactly 1.3 (the
  // minimum equals the maximum) must fail the handshake with runtime_error.
  EXPECT_EQ(WebSocketTestClient(port_).TlsVersion(), "TLSv1.2");
  for (const int version : {TLS1_1_VERSION, TLS1_3_VERSION}) {
    EXPECT_THROW(WebSocketTestClient(port_, {version, version}), std::runtime_error) << version;
  }
}

TEST_F(WebSocketEndpointEndToEnd, PlainTcpNeverGetsTheUpgradeAnswer) {
  Start();
  ASSERT_TRUE(Listening());
  // The upgrade request goes over raw TCP with no TLS handshake. Whatever the service sends back
  // before closing must contain no 101 status.
  TcpTestClient client(port_);
  client.Send(ws::UpgradeRequest());
  const std::string answer = client.ReadUntilClosed();
  EXPECT_EQ(answer.find("101"), std::string::npos) << answer;
}

TEST_F(WebSocketEndpointEndToEnd, AnswersTheUpgradeWithTheExactBytes) {
  Start();
  ASSERT_TRUE(Listening());
  WebSocketTestClient client(port_);
  // The request asks for a subprotocol and an extension on an arbitrary path. The expected answer
  // returns neither header and is identical for any path, with the accept value that belongs to
  // this key.
  client.SendRaw(ws::UpgradeRequest("x3JJHMbDL1EzLkh9GBhXDw==",
                                    "Sec-WebSocket-Protocol: chat\r\n"
                                    "Sec-WebSocket-Extensions: permessage-deflate\r\n",
                                    "/any/path"));
  EXPECT_EQ(client.ReadUntil("\r\n\r\n"),
            "HTTP/1.1 101 Switching Protocols\r\n"
            "Upgrade: websocket\r\n"
            "Connection: Upgrade\r\n"
            "Sec-WebSocket-Accept: HSmrc0sMlYUkAGmm5OPpG2HaGWk=\r\n"
            "Access-Control-Allow-Origin: *\r\n"
            "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
            "Access-Control-Allow-Headers: Content-Type\r\n"
            "Access-Control-Allow-Credentials: true\r\n"
            "\r\n");
}

TEST_F(WebSocketEndpointEndToEnd, PauseDropsClientsAndContinueAcceptsAgain) {
  SKIP_FOR_THE_WINDOWS_BUILD(
      "Windows pauses and continues through the Service Control Manager (scripts/test-windows "
      "tests it)");
  Start();
  ASSERT_TRUE(Listening());
  WebSocketTestClient before(port_);
  EXPECT_EQ(before.Upgrade(), ws::ExpectedUpgradeResponse());

  // SIGUSR1 pauses the service. The open client's connection is closed without a further byte, and
  // the port stops accepting. SIGUSR2 makes the same port accept again.
  service_->Signal(SIGUSR1);
  EXPECT_EQ(before.ReadUntilClosed(), "");
  EXPECT_TRUE(NotListening());

  service_->Signal(SIGUSR2);
  ASSERT_TRUE(Listening());
  WebSocketTestClient after(port_);
  EXPECT_EQ(after.Upgrade(), ws::ExpectedUpgradeResponse());
}

TEST_F(WebSocketEndpointEndToEnd, ClientVanishingWhileRepliesGoOutLeavesTheServiceRunning) {
  Start();
  ASSERT_TRUE(Listening());
  {
    WebSocketTestClient client(port_);
    EXPECT_EQ(client.Upgrade(), ws::ExpectedUpgradeResponse());
    // Each request lacks its route and gets an error reply; most go out after the client left.
    std::string requests;
    // All 2000 frames go out in one write and the client aborts at once. The service therefore
    // writes most error replies to a vanished peer, and the later upgrade shows it kept running.
    for (int i = 0; i < 2000; ++i) requests += ws::MakeFrame(ws::kText, "{}");
    client.SendRaw(requests);
    client.Abort();
  }
  WebSocketTestClient after(port_);
  EXPECT_EQ(after.Upgrade(), ws::ExpectedUpgradeResponse());
}

TEST_F(WebSocketEndpointEndToEnd, WithoutCertificatesTheServiceRunsOnAndSaysWhy) {
  Start(false);
  std::string certificate = (dir_ / "Certificado" / "server_cert.pem").string();
  std::string line = "] Falha ao ativar o servidor socket: Cannot read ";
  if (TestingTheWindowsBuild()) {
    // Windows names the file by its drive path and gives a reason of its own.
    std::replace(certificate.begin(), certificate.end(), '/', '\\');
    line += "Z:" + certificate + ": ";
  } else {
    line += certificate + ": No such file or directory\r\n";
  }
  // The log line names the certificate path the service failed to read. On Windows the path takes
  // the Z: drive form with backslashes, and the reason text differs, so only the prefix is
  // matched.
  EXPECT_TRUE(Eventually([&] { return ServiceLog().find(line) != std::string::npos; }));
  EXPECT_TRUE(Throughout([&] { return !CanConnect(port_); }));
  // TearDown stops it: it still answers its control requests.
}

}  // namespace
