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
#include <map>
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

// Result of one shell command. `status` stays -1 when `popen` fails or the child does not exit
// normally, so any check for `status == 0` counts both as failure.
struct CommandResult {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs `command` through the shell with standard error joined to standard output. It reads in
// 4096-byte chunks until `fread` returns 0, then takes the exit code from `pclose`.
CommandResult RunShell(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer;
  for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    result.output.append(buffer.data(), got);
  }
  const int status = ::pclose(pipe);
  // A child killed by a signal yields -1 rather than a code that could pass for a real exit
  // status.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// One cipher offered alone, and whether the server is expected to choose it or to end the
// handshake.
struct CipherCase {
  const char* cipher;
  bool accepted;
};

// Each test writes certificates under `dir_/Certificado`, then starts the service in one of two
// ways. `Start` runs it on a chosen port without waiting. `StartListening` waits until it listens
// and learns its port. `TearDown` stops only a service that was started, and it requires exit code
// 0 even from a service that refused its certificate.
class TlsEndToEnd : public ::testing::Test {
 protected:
  // Starts the service with the test CA's EC P-256 certificate, or a self-signed RSA one of
  // `rsa_bits`.
  void WriteCertificates(int rsa_bits) {
    const auto folder = dir_ / "Certificado";
    // `rsa_bits` 0 selects the test authority's EC certificate. Any other value makes a key of
    // that size.
    if (rsa_bits == 0) {
      WriteTestCertificates(folder);
    } else {
      std::filesystem::create_directories(folder);
      // `-nodes` leaves the key unencrypted so the service can read it unattended. The certificate
      // is self-signed, so it also serves as its own `ca_cert.pem`.
      const CommandResult made = RunShell(
          "openssl req -x509 -newkey rsa:" + std::to_string(rsa_bits) +
          " -nodes -days 2 -subj /CN=localhost -keyout '" + (folder / "server_key.pem").string() +
          "' -out '" + (folder / "server_cert.pem").string() + "'");
      // A failed `ASSERT` here returns only from this helper. The caller's listener wait then
      // fails and reports it.
      ASSERT_EQ(made.status, 0) << made.output;
      std::filesystem::copy_file(folder / "server_cert.pem", folder / "ca_cert.pem");
    }
  }
  // The service on certificates it must refuse: no listener is waited for.
  void Start(int rsa_bits) {
    WriteCertificates(rsa_bits);
    port_ = FreeTcpPort();
    service_ = std::make_unique<ServiceProcess>(std::vector<std::string>{
        "--base-dir", dir_.path().string(), "--port", std::to_string(port_)});
  }
  bool StartListening(int rsa_bits = 0) {
    WriteCertificates(rsa_bits);
    return ListenOnTheCertificatesThere();
  }
  // Turns a start that never reaches its listener into `false`, for the callers' `ASSERT_TRUE`. On
  // success the process and the port it listens on are kept for `SClient` and `TearDown`.
  bool ListenOnTheCertificatesThere() {
    try {
      ListeningService started =
          StartListeningService({"--base-dir", dir_.path().string()}, dir_.path());
      service_ = std::move(started.process);
      port_ = started.port;
      return true;
    } catch (const std::runtime_error&) {
      return false;
    }
  }
  void TearDown() override {
    if (!service_) return;
    service_->RequestStop();
    EXPECT_EQ(service_->WaitForExit(), 0);
  }
  // One handshake by `openssl s_client` with `options`, closed at once.
  CommandResult SClient(const std::string& options) const {
    // Reading `/dev/null` gives `s_client` an immediate end of input, so it closes right after the
    // handshake instead of waiting for typed data.
    return RunShell("openssl s_client -connect 127.0.0.1:" + std::to_string(port_) + " " + options +
                    " </dev/null");
  }

  // A TLS 1.2 handshake offering one cipher at a time: taken, or refused by the server.
  void ExpectCiphers(const std::vector<CipherCase>& cases) const {
    // An accepted cipher shows up in `s_client`'s summary as "Cipher is" followed by its name. A
    // refused one shows up as the server's handshake_failure alert, since nothing else is offered.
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
    // `s_client` exits 0 only when the handshake completed, so only the TLS 1.2 case may succeed.
    EXPECT_EQ(result.status == 0, c.expected != kProtocolRefused) << c.option;
  }
}

TEST_F(TlsEndToEnd, OnlyEcdheWithAesGcmOrChaCha20WithAnEcCertificate) {
  ASSERT_TRUE(StartListening());
  // With an EC key only ECDSA-signed suites apply. CBC suites (SHA, SHA384) and AES-CCM must be
  // refused, even though all of them use ECDHE.
  ExpectCiphers({{"ECDHE-ECDSA-AES128-GCM-SHA256", true},
                 {"ECDHE-ECDSA-AES256-GCM-SHA384", true},
                 {"ECDHE-ECDSA-CHACHA20-POLY1305", true},
                 {"ECDHE-ECDSA-AES128-SHA", false},
                 {"ECDHE-ECDSA-AES256-SHA384", false},
                 {"ECDHE-ECDSA-AES128-CCM", false}});
}

TEST_F(TlsEndToEnd, OnlyEcdheWithAesGcmOrChaCha20WithAnRsaCertificate) {
  ASSERT_TRUE(StartListening(2048));
  // With an RSA key, static-RSA key exchange (`AES128-GCM-SHA256`) and finite-field DHE are
  // refused even with GCM or ChaCha20. So are ECDHE suites with CBC.
  ExpectCiphers({{"ECDHE-RSA-AES128-GCM-SHA256", true},
                 {"ECDHE-RSA-AES256-GCM-SHA384", true},
                 {"ECDHE-RSA-CHACHA20-POLY1305", true},
                 {"AES128-GCM-SHA256", false},
                 {"DHE-RSA-AES128-GCM-SHA256", false},
                 {"DHE-RSA-CHACHA20-POLY1305", false},
                 {"ECDHE-RSA-AES128-SHA", false},
                 {"ECDHE-RSA-AES256-SHA384", false}});
}

// OpenSSL security level 2 demands RSA keys of at least 2048 bits, so a 1024-bit certificate must
// be refused when the service loads it. The expected text must appear in the service's log, and
// the port must stay closed while it is watched.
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
  // A 20-second receive timeout makes a server that never answers fail the test instead of hanging
  // it.
  const timeval timeout{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  // Capped at TLS 1.2, because TLS 1.3 has no renegotiation at all and the refusal would prove
  // nothing.
  SSL_CTX_set_max_proto_version(ctx.get(), TLS1_2_VERSION);
  std::unique_ptr<SSL, void (*)(SSL*)> ssl(SSL_new(ctx.get()), SSL_free);
  SSL_set_fd(ssl.get(), fd);
  ASSERT_EQ(SSL_connect(ssl.get()), 1);
  // The server does announce secure renegotiation support, so the failure below comes from its
  // refusing a renegotiation, not from a handshake it cannot do.
  EXPECT_EQ(SSL_get_secure_renegotiation_support(ssl.get()), 1);

  // `SSL_renegotiate` only schedules the renegotiation. `SSL_do_handshake` then sends the new
  // ClientHello.
  ASSERT_EQ(SSL_renegotiate(ssl.get()), 1);
  // Clears older errors so that `ERR_peek_error` sees the error of this handshake.
  ERR_clear_error();
  EXPECT_NE(SSL_do_handshake(ssl.get()), 1);
  char reason[256] = "";
  ERR_error_string_n(ERR_peek_error(), reason, sizeof reason);
  // The server answers with the no_renegotiation alert, and OpenSSL's reason text for it contains
  // "no renegotiation".
  EXPECT_NE(std::string(reason).find("no renegotiation"), std::string::npos) << reason;
  ::close(fd);
}

// An OpenSSL configuration file the service must never read: read, it would have OpenSSL load a
// provider from a library that does not exist, OpenSSL would not start, nor the listener with it.
// On Windows such a file may be planted by any user where OpenSSL looks for it.
// The certificate the service makes for a workstation without one: a browser that trusts its
// authority (here, s_client given ca_cert.pem) accepts it for the machine's own names and no other.
TEST_F(TlsEndToEnd, ItsOwnCertificateIsTrustedForTheMachinesNamesOnly) {
  // Makes the service's own certificate. Its authority is written to a trust store under
  // `dir_/trusted`, named by the environment variable. The service then listens on the files the
  // command wrote to `Certificado`.
  std::string output;
  ASSERT_EQ(RunServiceCommand({"--base-dir", dir_.path().string(), "--certificate"},
                              {"CORVANE_TRUST_STORE=" + (dir_ / "trusted").string()}, &output),
            0)
      << output;
  ASSERT_TRUE(ListenOnTheCertificatesThere());
  // `s_client` checks the chain against the made authority and, through the options in each case,
  // the name or address the certificate must cover.
  const std::string trusting =
      "-verify_return_error -CAfile '" + (dir_ / "Certificado" / "ca_cert.pem").string() + "' ";
  const struct {
    const char* check;
    bool accepted;
  } cases[] = {{"-verify_hostname localhost", true},
               {"-verify_ip 127.0.0.1", true},
               {"-verify_hostname pdv.shop.example", false},
               {"-verify_ip 192.168.0.10", false}};
  for (const auto& c : cases) {
    const CommandResult result = SClient(trusting + c.check);
    // -verify_return_error: a certificate the check refuses ends the handshake, and s_client
    // with an error status.
    EXPECT_EQ(result.status == 0, c.accepted) << c.check << "\n" << result.output;
  }
}

// Run by the installer at every install and upgrade: it makes a certificate only where there is
// none, never touches the shop's own, and writes nothing it cannot have trusted.
TEST(CertificateCommand, MakesACertificateOnlyWhereThereIsNone) {
  SKIP_FOR_THE_WINDOWS_BUILD("its trusted authorities are the machine's root store");
  // Four starting states of `Certificado`: nothing, the test authority's complete set, only
  // `server_cert.pem` left, or a set made by an earlier run whose authority was later removed from
  // the store.
  enum class Folder { kEmpty, kShopsOwn, kPartial, kMadeButNoLongerTrusted };
  const struct {
    const char* name;
    Folder folder;
    int status;
    const char* said;
    bool trusted_after;
  } cases[] = {
      {"no certificate", Folder::kEmpty, 0, "Certificado criado em", true},
      {"the shop's own", Folder::kShopsOwn, 0, "mantido como está", false},
      {"only server_cert.pem", Folder::kPartial, 1, "só parte dos arquivos", false},
      {"made here, authority removed", Folder::kMadeButNoLongerTrusted, 0,
       "já tem o certificado local", true},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh directory, so no case sees another's files or trust store.
    TempDir dir;
    const auto folder = dir / "Certificado";
    const auto trusted = dir / "trusted";
    const std::string store = "CORVANE_TRUST_STORE=" + trusted.string();
    const auto authority_file = trusted / "corvane-sitef-localhost-ca.crt";
    const std::vector<std::string> make{"--base-dir", dir.path().string(), "--certificate"};
    if (c.folder == Folder::kShopsOwn) WriteTestCertificates(folder);
    if (c.folder == Folder::kPartial) {
      WriteTestCertificates(folder);
      std::filesystem::remove(folder / "ca_cert.pem");
      std::filesystem::remove(folder / "server_key.pem");
    }
    // An earlier run makes the set and trusts its authority. Deleting the authority file then
    // leaves files that this command made itself but that are no longer trusted.
    if (c.folder == Folder::kMadeButNoLongerTrusted) {
      ASSERT_EQ(RunServiceCommand(make, {store}), 0) << c.name;
      std::filesystem::remove(authority_file);
    }
    // Maps each file name to its contents, so any file added, removed or changed by the command
    // shows up when `before` is compared with `after`.
    std::map<std::string, std::string> before;
    if (std::filesystem::exists(folder)) {
      for (const auto& file : std::filesystem::directory_iterator(folder)) {
        before[file.path().filename().string()] = ReadTextFile(file.path());
      }
    }

    std::string output;
    // A partial set exits with status 1 and is left as it was. Every other case exits 0.
    EXPECT_EQ(RunServiceCommand(make, {store}, &output), c.status) << c.name << "\n" << output;
    EXPECT_NE(output.find(c.said), std::string::npos) << c.name << "\n" << output;
    std::map<std::string, std::string> after;
    if (std::filesystem::exists(folder)) {
      for (const auto& file : std::filesystem::directory_iterator(folder)) {
        after[file.path().filename().string()] = ReadTextFile(file.path());
      }
    }
    if (c.folder == Folder::kEmpty) {
      // Only a fresh folder may change. It must hold exactly three files, and the key must be
      // readable and writable by its owner alone (mode 0600).
      EXPECT_EQ(after.size(), 3u) << c.name;  // the three files and nothing else: no authority key
      EXPECT_EQ(std::filesystem::status(folder / "server_key.pem").permissions() &
                    std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    } else {
      EXPECT_EQ(after, before) << c.name;
    }
    EXPECT_EQ(std::filesystem::exists(authority_file), c.trusted_after) << c.name;
    if (c.trusted_after) {
      EXPECT_EQ(ReadTextFile(authority_file), ReadTextFile(folder / "ca_cert.pem")) << c.name;
    }
  }
}

TEST(CertificateCommand, WithoutTheRightsItWritesNothing) {
  SKIP_FOR_THE_WINDOWS_BUILD("its trusted authorities are the machine's root store");
  TempDir dir;
  // A plain file stands where the trust store's parent directory would have to be, so the store
  // cannot be written.
  WriteTextFile(dir / "not-a-folder", "");
  std::string output;
  // Exit status 4 means the trust store could not be changed. The upper-case `/CERTIFICATE`
  // spelling selects the same command.
  EXPECT_EQ(RunServiceCommand({"--base-dir", dir.path().string(), "/CERTIFICATE"},
                              {"CORVANE_TRUST_STORE=" + (dir / "not-a-folder" / "store").string()},
                              &output),
            4);
  EXPECT_NE(output.find("Sem permissão para alterar as autoridades confiáveis"), std::string::npos)
      << output;
  // The rights are checked before anything is made, so no certificate folder is left behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "Certificado"));
}

TEST(CertificateCommand, DistrustingKeepsTheFiles) {
  SKIP_FOR_THE_WINDOWS_BUILD("its trusted authorities are the machine's root store");
  TempDir dir;
  const std::string store = "CORVANE_TRUST_STORE=" + (dir / "trusted").string();
  ASSERT_EQ(RunServiceCommand({"--base-dir", dir.path().string(), "--certificate"}, {store}), 0);
  std::string output;
  // Distrusting needs no base directory. It empties the store but leaves the certificate files in
  // place.
  EXPECT_EQ(RunServiceCommand({"--distrust-certificate"}, {store}, &output), 0);
  EXPECT_NE(output.find("foi removida"), std::string::npos) << output;
  EXPECT_TRUE(std::filesystem::is_empty(dir / "trusted"));
  EXPECT_TRUE(std::filesystem::exists(dir / "Certificado" / "server_key.pem"));
  // A second distrust finds no authority, and it still exits 0 with a message saying so.
  EXPECT_EQ(RunServiceCommand({"/DistrustCertificate"}, {store}, &output), 0);
  EXPECT_NE(output.find("Nenhuma autoridade"), std::string::npos) << output;
}

// Run by the installer with the keys a shop gave it: written once, never over a shop's file, and
// never with the shared key where every user can read it.
TEST(ConfigureCommand, WritesTheConfigurationOnlyWhereThereIsNone) {
  // Each `settings` entry is a `section.key=value` argument.
  const struct {
    const char* name;
    std::vector<std::string> settings;
    const char* existing;  // the file already there, or null
    int status;
    std::string written;  // the file afterwards, without its byte-order mark
  } cases[] = {
      {"every key given",
       {"sitef.pdv_number=3", "sitef.printer=Impressão do caixa", "server.listen_address=127.0.0.1",
        "server.allowed_origins=https://vendas.loja.example"},
       nullptr,
       0,
       "[sitef]\r\npdv_number=3\r\nprinter=Impressão do caixa\r\n\r\n[server]\r\n"
       "listen_address=127.0.0.1\r\nallowed_origins=https://vendas.loja.example\r\n"},
      {"empty values left out",
       {"sitef.pdv_number=", "server.listen_address=127.0.0.1"},
       nullptr,
       0,
       "[server]\r\nlisten_address=127.0.0.1\r\n"},
      {"a shop's file kept",
       {"sitef.pdv_number=9"},
       "[sitef]\r\npdv_number=3\r\n",
       0,
       "[sitef]\r\npdv_number=3\r\n"},
      {"an unknown key", {"sitef.pdv_number=3", "sitef.pdv=4"}, nullptr, 2, ""},
      {"a line break", {"sitef.printer=a\r\n[security]\r\nshared_key=x"}, nullptr, 2, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto ini = dir / "SvcCorvaneSiTef.ini";
    if (c.existing != nullptr) WriteTextFile(ini, c.existing);
    std::vector<std::string> arguments{"--base-dir", dir.path().string(), "/CONFIGURE"};
    arguments.insert(arguments.end(), c.settings.begin(), c.settings.end());
    std::string output;
    EXPECT_EQ(RunServiceCommand(arguments, {}, &output), c.status) << c.name << "\n" << output;
    std::string text = std::filesystem::exists(ini) ? ReadTextFile(ini) : "";
    // `rfind` at position 0 tests whether the text starts with the UTF-8 byte-order mark, which is
    // then cut off.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    EXPECT_EQ(text, c.written) << c.name;
  }
}

TEST(ConfigureCommand, TheSharedKeyGoesIntoAFileForTheServiceAlone) {
  TempDir dir;
  std::string output;
  ASSERT_EQ(RunServiceCommand({"--base-dir", dir.path().string(), "--configure",
                               "security.shared_key=Lp4Hx8Wd2Nq6Tz0Bc5Rk9Fm3Jv7Gs1Ya-loja"},
                              {}, &output),
            0)
      << output;
  const std::string ini = ReadTextFile(dir / "SvcCorvaneSiTef.ini");
  // The key must not appear in the INI file. The INI file names a separate key file instead.
  EXPECT_EQ(ini.find("Lp4Hx8"), std::string::npos) << ini;
  EXPECT_NE(ini.find("shared_key_file="), std::string::npos) << ini;
  EXPECT_EQ(ReadTextFile(dir / "chave-sessao.txt"), "Lp4Hx8Wd2Nq6Tz0Bc5Rk9Fm3Jv7Gs1Ya-loja");
  // Outside the Windows build, the key file must be readable and writable by its owner alone (mode
  // 0600).
  if (!TestingTheWindowsBuild()) {
    EXPECT_EQ(std::filesystem::status(dir / "chave-sessao.txt").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

TEST(TlsConfiguration, TheServiceReadsNoOpenSslConfigurationFile) {
  TempDir dir;
  const auto configuration = dir / "openssl.cnf";
  // If OpenSSL read this file, it would try to activate a provider from a module that does not
  // exist.
  WriteTextFile(configuration,
                "openssl_conf = init\n[init]\nproviders = providers\n"
                "[providers]\nplanted = planted\n[planted]\nmodule = " +
                    (dir / "planted-provider.so").string() + "\nactivate = 1\n");
  RunningService service({.environment = {"OPENSSL_CONF=" + configuration.string()}});
  auto client = service.Connect();
  client->SendText(VersionRequest());
  // Getting an answer over TLS shows that OpenSSL started and the listener opened, so the file
  // named in `OPENSSL_CONF` was not loaded.
  EXPECT_EQ(MessageType(client->ReadText()), "version");
}

}  // namespace
