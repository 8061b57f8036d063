// The endpoint as the service object runs it: its listener, its log and its life cycle.
#include <gtest/gtest.h>

#include <string>

#include "encoding.h"
#include "scripted_stream.h"
#include "system_reasons.h"
#include "temp_dir.h"
#include "test_certificates.h"
#include "uCorvaneSiTefService.h"
#include "websocket_test_client.h"

namespace {

// Each test builds a fresh service rooted in its own temporary directory, on port 0 and reading
// the time from a fixed clock, so log file names and time stamps can be written out in full in the
// expectations.
class ServiceEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is set before the service is built, so the service sees 9 December 2026, 14:05:09
    // from construction on.
    clock_.Set(platform::FromLocalParts({2026, 12, 9, 14, 5, 9}));
    ServiceEnvironment environment;
    environment.base_dir = dir_.path();
    environment.port = 0;
    environment.clock = &clock_;
    environment.regional = platform::RegionalSettings::Brazilian();
    service_ = std::make_unique<TCorvaneSiTefService>(environment);
  }

  // The month folder and the day-stamped file name are those the service uses for 9 December 2026
  // under Brazilian regional settings.
  std::string Log() {
    return ReadTextFile(dir_ / "Log" / "Dezembro-2026" / "CorvaneSiTefService 09-12-2026.log");
  }

  TempDir dir_;
  platform::FixedClock clock_{std::chrono::system_clock::time_point{}};
  std::unique_ptr<TCorvaneSiTefService> service_;
};

TEST_F(ServiceEndpointTest, OffersTheHandshakeAsItsOwnMethods) {
  EXPECT_EQ(service_->GenerateSecWebSocketAccept(ws::kSampleKey), ws::kSampleAccept);
  ScriptedStream scripted;
  scripted.Then(ws::UpgradeRequest());
  WebSocketConnection connection(scripted, [](const std::string&) {});
  // The service's own handshake method drives the connection through the scripted upgrade request,
  // and it must leave the connection in csConnected.
  service_->WebSocketHandshake(connection);
  EXPECT_EQ(connection.ClientData().State, TClientState::csConnected);
  EXPECT_EQ(scripted.written(), ws::ExpectedUpgradeResponse());
}

TEST_F(ServiceEndpointTest, ListenerFailureLeavesOneLineInTheServiceLog) {
  service_->ServiceStart();  // no certificate folder in the base directory
  // WaitUntilListening returns false when the listener could not start, here for want of a
  // certificate.
  EXPECT_FALSE(service_->FServerThread()->WaitUntilListening());
  // The expected line carries the full path of the missing certificate and the system's own reason
  // text, and it ends in CRLF.
  const std::string line = "[09/12/2026 14:05:09] Falha ao ativar o servidor socket: Cannot read " +
                           (dir_ / "Certificado" / "server_cert.pem").string() + ": " +
                           FolderNotFoundReason() + "\r\n";
  const std::string log = Log();  // in the system's narrow encoding
  EXPECT_NE(log.find(platform::ToSystemNarrow(line)), std::string::npos) << log;
  // find and rfind give the same position only when "Falha" occurs once, so the failure is logged
  // a single time.
  EXPECT_EQ(log.find("Falha"), log.rfind("Falha")) << log;
  EXPECT_NE(log.find(platform::ToSystemNarrow("O serviço foi inciado.")), std::string::npos)
      << "the service goes on";
}

TEST_F(ServiceEndpointTest, PauseDropsClientsAndContinueListensAgain) {
  WriteTestCertificates(dir_ / "Certificado");
  service_->ServiceStart();
  // On failure the log is printed to show why the listener did not come up.
  ASSERT_TRUE(service_->FServerThread()->WaitUntilListening()) << Log();
  const int first_port = service_->FServerThread()->Port();
  WebSocketTestClient before(first_port);
  EXPECT_EQ(before.Upgrade(), ws::ExpectedUpgradeResponse());

  service_->ServicePause();
  EXPECT_EQ(before.ReadUntilClosed(), "");
  // The pause also closed the listening socket, so the old port refuses new connections.
  EXPECT_FALSE(CanConnect(first_port));

  service_->ServiceContinue();
  ASSERT_TRUE(service_->FServerThread()->WaitUntilListening()) << Log();
  // The port is read again because the continued listener is a new one, and under port 0 it may be
  // bound elsewhere.
  WebSocketTestClient after(service_->FServerThread()->Port());
  EXPECT_EQ(after.Upgrade(), ws::ExpectedUpgradeResponse());
  service_->ServiceStop();
  EXPECT_EQ(after.ReadUntilClosed(), "");
}

}  // namespace
