// The running service's TLS settings as seen by OpenSSL's own client (`openssl s_client`): only
// TLS 1.2, only ECDHE key exchange with AES-GCM or ChaCha20-Poly1305, certificates held to
// security level 2, and no renegotiation asked for by the client.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cashier.h"
#include "running_service.h"
#include "service_process.h"
#include "temp_dir.h"
#include "test_certificates.h"
#include "websocket_test_client.h"

namespace {

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and error together
};

CommandResult RunShell(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer;
  for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    result.output.append(buffer.data(), got);
  }
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

struct CipherCase {
  const char* cipher;
  bool accepted;
};

class TlsEndToEnd : public ::testing::Test {
 protected:
  // Starts the service with the test CA's EC P-256 certificate, or a self-signed RSA one of
  // `rsa_bits`.
  void Start(int rsa_bits = 0) {
    const auto folder = dir_ / "Certificado";
    if (rsa_bits == 0) {
      WriteTestCertificates(folder);
    } else {
      std::filesystem::create_directories(folder);
      const CommandResult made = RunShell(
          "openssl req -x509 -newkey rsa:" + std::to_string(rsa_bits) +
          " -nodes -days 2 -subj /CN=localhost -keyout '" + (folder / "server_key.pem").string() +
          "' -out '" + (folder / "server_cert.pem").string() + "'");
      ASSERT_EQ(made.status, 0) << made.output;
      std::filesystem::copy_file(folder / "server_cert.pem", folder / "ca_cert.pem");
    }
    port_ = FreeTcpPort();
    service_ = std::make_unique<ServiceProcess>(std::vector<std::string>{
        "--base-dir", dir_.path().string(), "--port", std::to_string(port_)});
  }
  bool StartListening(int rsa_bits = 0) {
    Start(rsa_bits);
    return Eventually([&] { return CanConnect(port_); });
  }
  void TearDown() override {
    if (!service_) return;
    service_->RequestStop();
    EXPECT_EQ(service_->WaitForExit(), 0);
  }
  // One handshake by `openssl s_client` with `options`, closed at once.
  CommandResult SClient(const std::string& options) const {
    return RunShell("openssl s_client -connect 127.0.0.1:" + std::to_string(port_) + " " + options +
                    " </dev/null");
  }

  // A TLS 1.2 handshake offering one cipher at a time: taken, or refused by the server.
  void ExpectCiphers(const std::vector<CipherCase>& cases) const {
    for (const auto& c : cases) {
      const CommandResult result = SClient(std::string("-tls1_2 -cipher ") + c.cipher);
      const std::string wanted = c.accepted ? "Cipher is " + std::string(c.cipher)
                                            : std::string("alert handshake failure");
      EXPECT_NE(result.output.find(wanted), std::string::npos) << c.cipher << "\n" << result.output;
    }
  }

  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<ServiceProcess> service_;
};

constexpr char kProtocolRefused[] = "alert protocol version";

TEST_F(TlsEndToEnd, OnlyTls12IsAccepted) {
  ASSERT_TRUE(StartListening());
  // The lowest security level lets the client offer the old versions at all.
  const struct {
    const char* option;
    const char* expected;
  } cases[] = {{"-tls1", kProtocolRefused},
               {"-tls1_1", kProtocolRefused},
               {"-tls1_3", kProtocolRefused},
               {"-tls1_2", "Protocol  : TLSv1.2"}};
  for (const auto& c : cases) {
    const CommandResult result = SClient(std::string(c.option) + " -cipher DEFAULT@SECLEVEL=0");
    EXPECT_NE(result.output.find(c.expected), std::string::npos) << c.option << "\n"
                                                                 << result.output;
    EXPECT_EQ(result.status == 0, c.expected != kProtocolRefused) << c.option;
  }
}

TEST_F(TlsEndToEnd, OnlyEcdheWithAesGcmOrChaCha20WithAnEcCertificate) {
  ASSERT_TRUE(StartListening());
  ExpectCiphers({{"ECDHE-ECDSA-AES128-GCM-SHA256", true},
                 {"ECDHE-ECDSA-AES256-GCM-SHA384", true},
                 {"ECDHE-ECDSA-CHACHA20-POLY1305", true},
                 {"ECDHE-ECDSA-AES128-SHA", false},
                 {"ECDHE-ECDSA-AES256-SHA384", false},
                 {"ECDHE-ECDSA-AES128-CCM", false}});
}

TEST_F(TlsEndToEnd, OnlyEcdheWithAesGcmOrChaCha20WithAnRsaCertificate) {
  ASSERT_TRUE(StartListening(2048));
  ExpectCiphers({{"ECDHE-RSA-AES128-GCM-SHA256", true},
                 {"ECDHE-RSA-AES256-GCM-SHA384", true},
                 {"ECDHE-RSA-CHACHA20-POLY1305", true},
                 {"AES128-GCM-SHA256", false},
                 {"DHE-RSA-AES128-GCM-SHA256", false},
                 {"DHE-RSA-CHACHA20-POLY1305", false},
                 {"ECDHE-RSA-AES128-SHA", false},
                 {"ECDHE-RSA-AES256-SHA384", false}});
}

TEST_F(TlsEndToEnd, SecurityLevel2RefusesAWeakKey) {
  Start(1024);
  const std::string expected = "Falha ao ativar o servidor socket: Cannot use the certificate";
  EXPECT_TRUE(Eventually([&] {
    return ReadServiceLog(dir_.path()).find(expected) != std::string::npos;
  })) << ReadServiceLog(dir_.path());
  EXPECT_TRUE(Throughout([&] { return !CanConnect(port_); }));
}

TEST_F(TlsEndToEnd, ClientInitiatedRenegotiationIsRefused) {
  ASSERT_TRUE(StartListening());
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  const timeval timeout{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  SSL_CTX_set_max_proto_version(ctx.get(), TLS1_2_VERSION);
  std::unique_ptr<SSL, void (*)(SSL*)> ssl(SSL_new(ctx.get()), SSL_free);
  SSL_set_fd(ssl.get(), fd);
  ASSERT_EQ(SSL_connect(ssl.get()), 1);
  EXPECT_EQ(SSL_get_secure_renegotiation_support(ssl.get()), 1);

  ASSERT_EQ(SSL_renegotiate(ssl.get()), 1);
  ERR_clear_error();
  EXPECT_NE(SSL_do_handshake(ssl.get()), 1);
  char reason[256] = "";
  ERR_error_string_n(ERR_peek_error(), reason, sizeof reason);
  EXPECT_NE(std::string(reason).find("no renegotiation"), std::string::npos) << reason;
  ::close(fd);
}

// An OpenSSL configuration file the service must never read: read, it would have OpenSSL load a
// provider from a library that does not exist, OpenSSL would not start, nor the listener with it.
// On Windows such a file may be planted by any user where OpenSSL looks for it.
TEST(TlsConfiguration, TheServiceReadsNoOpenSslConfigurationFile) {
  TempDir dir;
  const auto configuration = dir / "openssl.cnf";
  WriteTextFile(configuration,
                "openssl_conf = init\n[init]\nproviders = providers\n"
                "[providers]\nplanted = planted\n[planted]\nmodule = " +
                    (dir / "planted-provider.so").string() + "\nactivate = 1\n");
  RunningService service({.environment = {"OPENSSL_CONF=" + configuration.string()}});
  auto client = service.Connect();
  client->SendText(VersionRequest());
  EXPECT_EQ(MessageType(client->ReadText()), "version");
}

}  // namespace
