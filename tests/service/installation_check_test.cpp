/*
 * Checks the installation report that CheckInstallation makes for a base folder. SoundInstallation
 * builds a folder in which every check passes, with a fixed clock and a free port. Each breakage
 * then changes one thing in a fresh copy of that folder. ExpectLines compares the resulting lines:
 * lines named in the breakage must have the given status and a reason that contains the given
 * text, and every other line must stay OK. The exit status must be 1 exactly when some line fails.
 */
#include "installation_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "date_time.h"
#include "stand_in_library.h"
#include "tcp_socket.h"
#include "temp_dir.h"
#include "test_certificates.h"
#include "test_sockets.h"

namespace {

using std::chrono::hours;
using Clock = std::chrono::system_clock;

// Used to move the fixed clock by whole days in the certificate breakages.
constexpr Clock::duration kDay = hours(24);

std::filesystem::path StandInLibrary() {
  return std::filesystem::path(CORVANE_BINARY_DIR) / "dll" / "CliSiTef32I.dll";
}

// Joins the formatted lines into one text, so a test can search the whole report and print it when
// an expectation fails.
std::string Shown(const std::vector<CheckLine>& lines) {
  std::string all;
  for (const CheckLine& line : lines) all += FormatCheckLine(line);
  return all;
}

// A base folder the service would serve from as a shop should have it: its own key, this machine's
// addresses only, one origin, a certificate good for 400 days, the library, its folders.
class SoundInstallation {
 public:
  // Writes every file before base_dir is set, so the environment points at a complete folder by
  // the time Check runs.
  SoundInstallation() {
    WriteTextFile(dir / "chave-sessao.txt", "uma chave da loja");
    WriteTextFile(dir / "SvcCorvaneSiTef.ini", Configuration());
    // The certificates are good for 400 days, which the 380-day, 403-day and -2-day clock
    // breakages rely on.
    WriteTestCertificates(dir / "Certificado", -1, 400);
    std::filesystem::create_directories(dir / "dll");
    std::filesystem::copy_file(StandInLibrary(), dir / "dll" / "CliSiTef32I.dll");
    std::filesystem::create_directories(dir / "Log");
    std::filesystem::create_directories(dir / "TEF");
    environment.base_dir = dir.path();
    // A port free when the folder is made; the port breakage binds this same number so the check
    // sees it taken.
    environment.port = FreeTcpPort();
    // The environment keeps a pointer to the clock, so the checks read the fixed time and a later
    // clock.Set changes what they see.
    environment.clock = &clock;
  }

  // Builds the configuration text with CRLF lines. The sitef text replaces the default pdv_number
  // line, and the security text goes before shared_key_file, so a breakage can rewrite the file
  // while keeping the rest sound.
  std::string Configuration(const std::string& sitef = "pdv_number=7\r\n",
                            const std::string& security = "") const {
    return "[sitef]\r\n" + sitef + "[security]\r\n" + security +
           "shared_key_file=" + (dir / "chave-sessao.txt").string() +
           "\r\n[server]\r\nlisten_address=localhost\r\n"
           "allowed_origins=https://caixa.loja.example\r\n";
  }

  std::vector<CheckLine> Check() const { return CheckInstallation(environment); }

  TempDir dir;
  // Starts at the real time at which the certificates were just made, so they are valid until a
  // breakage moves it.
  platform::FixedClock clock{Clock::now()};
  ServiceEnvironment environment;
};

TEST(InstallationCheck, ASoundInstallationPassesEveryCheckInOrder) {
  const SoundInstallation installation;
  const std::vector<CheckLine> lines = installation.Check();
  std::vector<std::string> subjects;
  for (const CheckLine& line : lines) {
    subjects.push_back(line.subject);
    EXPECT_EQ(line.status, CheckStatus::kOk) << FormatCheckLine(line);
  }
  // The port line's subject carries the port number, so it is built here instead of written out.
  const std::string port = "porta " + std::to_string(installation.environment.port);
  EXPECT_EQ(subjects, (std::vector<std::string>{
                          "serviço",
                          "configuração",
                          "[sitef] pdv_number",
                          "[sitef] qrcode_on_pinpad",
                          "[sitef] printer",
                          "[security] shared_key",
                          "[security] shared_key_file",
                          "[security] check_token_times",
                          "[server] listen_address",
                          "[server] allowed_origins",
                          "[log] retention_days",
                          "segurança: chave compartilhada",
                          "segurança: origens",
                          "segurança: endereço de escuta",
                          "Certificado/server_cert.pem",
                          "Certificado/server_key.pem",
                          "Certificado/ca_cert.pem",
                          "TLS",
                          "dll/CliSiTef32I.dll",
                          "pasta Log",
                          "pasta TEF",
                          "backups pendentes",
                          port,
                          "relógio",
                      }));
  // A report with no FAIL line exits with 0.
  EXPECT_EQ(CheckExitStatus(lines), 0);
}

TEST(InstallationCheck, LinesSayTheEffectiveValuesAndNeverTheKey) {
  const SoundInstallation installation;
  WriteTextFile(
      installation.dir / "SvcCorvaneSiTef.ini",
      installation.Configuration("pdv_number=123\r\nqrcode_on_pinpad=1\r\nprinter=\"Caixa 1\"\r\n",
                                 "shared_key=segredo-da-loja\r\n"));
  // The key file's content and a shared_key given in the file must both stay out of the report,
  // while their lengths and effects are shown.
  const std::string shown = Shown(installation.Check());
  for (const char* expected : {
           "OK   [sitef] pdv_number: 123: o número do terminal termina em 12\n",
           "OK   [sitef] qrcode_on_pinpad: 1: os QR codes aparecem no pinpad\n",
           "OK   [sitef] printer: \"Caixa 1\"\n",
           "OK   [security] shared_key: definida (15 caracteres); shared_key_file vale no lugar "
           "dela\n",
           "OK   [security] check_token_times: não definido (0): exp e nbf dos tokens de sessão "
           "não são conferidos\n",
           "OK   [server] allowed_origins: https://caixa.loja.example\n",
           "OK   [log] retention_days: não definido (0): os logs são guardados para sempre\n",
           "OK   segurança: chave compartilhada: uma chave própria da instalação\n",
           "OK   segurança: origens: só https://caixa.loja.example\n",
           "OK   segurança: endereço de escuta: só esta máquina\n",
           "OK   Certificado/server_key.pem: chave EC prime256v1, corresponde ao certificado\n",
           "OK   TLS: o servidor TLS 1.2 aceita os três arquivos\n",
           "OK   backups pendentes: nenhum\n",
       }) {
    EXPECT_NE(shown.find(expected), std::string::npos) << expected << "\n" << shown;
  }
  // The inline key must not appear even though its length is reported.
  EXPECT_EQ(shown.find("segredo-da-loja"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("uma chave da loja"), std::string::npos) << shown;
}

// What one broken or unusual installation must show; every line not named stays OK.
struct Expected {
  std::string subject;
  CheckStatus status;
  std::string says;  // part of the reason
};
struct Breakage {
  const char* name;
  // Changes a sound installation into the broken one; it may capture test state, as the port case
  // does.
  std::function<void(SoundInstallation&)> make;
  std::vector<Expected> expected;
};

// A line is matched to an expectation by its subject. When two expectations share a subject, the
// later one wins because the loop does not stop at the first match.
void ExpectLines(const Breakage& breakage, const std::vector<CheckLine>& lines) {
  const std::string shown = Shown(lines);
  bool fails = false;
  for (const CheckLine& line : lines) {
    fails = fails || line.status == CheckStatus::kFail;
    const Expected* wanted = nullptr;
    for (const Expected& e : breakage.expected) {
      if (e.subject == line.subject) wanted = &e;
    }
    if (wanted == nullptr) {
      EXPECT_EQ(line.status, CheckStatus::kOk) << breakage.name << "\n" << shown;
      continue;
    }
    EXPECT_EQ(line.status, wanted->status) << breakage.name << "\n" << shown;
    // says only has to be part of the reason, so the rest of the wording can change.
    EXPECT_NE(line.reason.find(wanted->says), std::string::npos)
        << breakage.name << ": " << wanted->says << "\n"
        << shown;
  }
  // Makes sure each expected subject appears at all; without this, an expected line that the check
  // never produced would pass unnoticed.
  for (const Expected& e : breakage.expected) {
    EXPECT_NE(shown.find(e.subject + ": "), std::string::npos)
        << breakage.name << ": no line " << e.subject << "\n"
        << shown;
  }
  // The exit status is derived from the lines actually shown: 1 when any of them fails, otherwise
  // 0.
  EXPECT_EQ(CheckExitStatus(lines), fails ? 1 : 0) << breakage.name;
}

TEST(InstallationCheck, EachBreakageIsNamedWhereItLies) {
  using S = CheckStatus;
  // The copied file is valid in itself but belongs to another certificate set, so only the pairing
  // checks can fail.
  const auto other_certificate_file = [](SoundInstallation& t, const char* file) {
    // The same file of another certificate folder, made like the first.
    WriteTestCertificates(t.dir / "other", -1, 400);
    WriteTextFile(t.dir / "Certificado" / file, ReadTextFile(t.dir / "other" / file));
  };
  const std::string library = "dll/CliSiTef32I.dll";
  // Keeps the port bound until Check has run. The reset after each breakage frees it for the next
  // one.
  std::optional<ListeningSockets> taken;  // held while the check runs, for the port case
  const Breakage breakages[] = {
      {"no configuration file",
       [](SoundInstallation& t) { std::filesystem::remove(t.dir / "SvcCorvaneSiTef.ini"); },
       {{"configuração", S::kWarn, "não existe: cada chave vale o seu padrão"},
        {"[sitef] pdv_number", S::kWarn, "não definido (0): o número do terminal termina em 00"},
        {"segurança: chave compartilhada", S::kWarn, "a chave embutida"},
        {"segurança: origens", S::kWarn, "qualquer página"},
        {"segurança: endereço de escuta", S::kWarn, "todos os endereços"}}},
      {"a pdv number that is no number",
       [](SoundInstallation& t) {
         // A pdv_number that is not an integer warns and counts as 0.
         WriteTextFile(t.dir / "SvcCorvaneSiTef.ini", t.Configuration("pdv_number=sete\r\n"));
       },
       {{"[sitef] pdv_number", S::kWarn, "\"sete\" não é um número inteiro: vale 0"}}},
      {"a key file that cannot be read",
       [](SoundInstallation& t) { std::filesystem::remove(t.dir / "chave-sessao.txt"); },
       {{"[security] shared_key_file", S::kFail,
         "Erro: a chave compartilhada de [security] shared_key_file não pôde ser lida"},
        {"segurança: chave compartilhada", S::kFail, "toda sessão é recusada"}}},
      {"an empty key file",
       [](SoundInstallation& t) { WriteTextFile(t.dir / "chave-sessao.txt", " \r\n"); },
       {{"[security] shared_key_file", S::kFail, "está vazio"},
        {"segurança: chave compartilhada", S::kFail, "toda sessão é recusada"}}},
      {"a certificate ending within 30 days",
       [](SoundInstallation& t) { t.clock.Set(t.clock.Now() + 380 * kDay); },
       {{"Certificado/server_cert.pem", S::kWarn, " dia(s)): renove"}}},
      {"an expired certificate",
       [](SoundInstallation& t) { t.clock.Set(t.clock.Now() + 403 * kDay); },
       {{"Certificado/server_cert.pem", S::kFail, "venceu em"}}},
      {"a certificate not valid yet",
       [](SoundInstallation& t) { t.clock.Set(t.clock.Now() - 2 * kDay); },
       {{"Certificado/server_cert.pem", S::kFail, "só vale a partir de"}}},
      {"a certificate file without a certificate",
       [](SoundInstallation& t) {
         WriteTextFile(t.dir / "Certificado" / "server_cert.pem", "not a certificate\n");
       },
       {{"Certificado/server_cert.pem", S::kFail, "não contém um certificado PEM"},
        {"TLS", S::kFail, "o servidor TLS não inicia com eles"}}},
      {"a key of another certificate",
       [&](SoundInstallation& t) { other_certificate_file(t, "server_key.pem"); },
       {{"Certificado/server_key.pem", S::kFail, "não corresponde ao certificado"},
        {"TLS", S::kFail, "server_key.pem"}}},
      {"an authority that did not issue the certificate",
       [&](SoundInstallation& t) { other_certificate_file(t, "ca_cert.pem"); },
       {{"Certificado/ca_cert.pem", S::kWarn, "o certificado do servidor não leva a ela"}}},
      {"no certificate folder",
       [](SoundInstallation& t) { std::filesystem::remove_all(t.dir / "Certificado"); },
       {{"Certificado/server_cert.pem", S::kFail, "não existe"},
        {"Certificado/server_key.pem", S::kFail, "não existe"},
        {"Certificado/ca_cert.pem", S::kFail, "não existe"},
        {"TLS", S::kFail, "server_cert.pem"}}},
      {"no library",
       [](SoundInstallation& t) { std::filesystem::remove(t.dir / "dll" / "CliSiTef32I.dll"); },
       {{library, S::kFail, "não existe: nenhuma operação TEF é possível"}}},
      {"a library that does not load",
       [](SoundInstallation& t) {
         WriteTextFile(t.dir / "dll" / "CliSiTef32I.dll", "not a library");
       },
       {{library, S::kFail, "não carrega: "}}},
      {"a library without one of the eleven functions",
       [](SoundInstallation& t) {
         WriteLibraryWithout(StandInLibrary(), t.dir / "dll" / "CliSiTef32I.dll");
       },
       {{library, S::kFail,
         "mas não exporta " + std::string(kHiddenExport) + ": o serviço precisa das 11 funções"}}},
      {"a file where the Log folder belongs",
       [](SoundInstallation& t) {
         std::filesystem::remove(t.dir / "Log");
         // A plain file now sits where the Log folder should be.
         WriteTextFile(t.dir / "Log", "");
       },
       {{"pasta Log", S::kFail, "não é uma pasta"}}},
      {"no TEF folder yet",
       [](SoundInstallation& t) { std::filesystem::remove(t.dir / "TEF"); },
       {{"pasta TEF", S::kOk, "ainda não existe; será criada"}}},
      {"backups awaiting recovery, one set aside, a function interrupted",
       [](SoundInstallation& t) {
         // Two .tef files count as pending, the .invalido file is reported apart, and the .txt
         // marks an interrupted function.
         for (const char* name :
              {"YrCliSiTef_CliSiTef_002.tef", "YrCliSiTef_CliSiTef_001.tef",
               "YrCliSiTef_CliSiTef_003.tef.invalido", "YrCliSiTef_CliSiTef_iniciada.txt"}) {
           // Every file gets the same content, so each one is told apart only by its name.
           WriteTextFile(t.dir / "TEF" / name, "000-000 = CRT\r\n");
         }
         // The older one by its time, not by its name.
         std::filesystem::last_write_time(
             t.dir / "TEF" / "YrCliSiTef_CliSiTef_002.tef",
             std::filesystem::last_write_time(t.dir / "TEF" / "YrCliSiTef_CliSiTef_001.tef") -
                 hours(1));
       },
       {{"backups pendentes", S::kWarn,
         "2 arquivo(s) de pagamento aprovado ainda não confirmado ou informado; o mais antigo, "
         "YrCliSiTef_CliSiTef_002.tef, de "},
        {"backups inválidos", S::kWarn,
         "1 arquivo(s) posto(s) de lado para uma pessoa examinar: "
         "YrCliSiTef_CliSiTef_003.tef.invalido"},
        {"função TEF iniciada", S::kWarn, "YrCliSiTef_CliSiTef_iniciada.txt"}}},
      {"a port another program listens on",
       [&](SoundInstallation& t) { taken = OpenListeningSockets(t.environment.port, true); },
       {{"porta", S::kFail, "em uso por outro programa"}}},
      {"a clock that was never set",
       [](SoundInstallation& t) {
         // A date long before the certificates were made, so both the server and the authority
         // certificates fail as not valid yet.
         t.clock.Set(platform::FromLocalParts({2001, 1, 1, 0, 0, 0}));
       },
       {{"relógio", S::kWarn, "01/01/2001 00:00:00 UTC"},
        {"Certificado/server_cert.pem", S::kFail, "só vale a partir de"},
        {"Certificado/ca_cert.pem", S::kFail, "só vale a partir de"}}},
  };
  // Each breakage gets a fresh folder and port, so no change carries over to the next case.
  for (const Breakage& breakage : breakages) {
    SoundInstallation installation;
    breakage.make(installation);
    // The port line's subject carries the port's number.
    Breakage numbered = breakage;
    for (Expected& e : numbered.expected) {
      if (e.subject == "porta") e.subject += " " + std::to_string(installation.environment.port);
    }
    ExpectLines(numbered, installation.Check());
    taken.reset();
  }
}

TEST(InstallationCheck, LinesAreOneLineEachAndAFailSetsTheExitStatus) {
  // The status takes a five-character column: "OK" and three spaces, then "WARN " and "FAIL ".
  EXPECT_EQ(FormatCheckLine({CheckStatus::kOk, "a", "b"}), "OK   a: b\n");
  // CR, LF and ESC in a reason are written as \r, \n and \x1B, so each line of the report stays
  // one terminal line.
  EXPECT_EQ(FormatCheckLine({CheckStatus::kWarn, "[sitef] printer", "\"x\r\ny\"\x1b[2J"}),
            "WARN [sitef] printer: \"x\\r\\ny\"\\x1B[2J\n");
  EXPECT_EQ(FormatCheckLine({CheckStatus::kFail, "TLS", "não"}), "FAIL TLS: não\n");
  const CheckLine ok{CheckStatus::kOk, "a", ""};
  const CheckLine warn{CheckStatus::kWarn, "b", ""};
  const CheckLine fail{CheckStatus::kFail, "c", ""};
  // An empty report or one with only warnings exits with 0; a single FAIL makes it 1.
  EXPECT_EQ(CheckExitStatus({}), 0);
  EXPECT_EQ(CheckExitStatus({ok, warn, ok}), 0);
  EXPECT_EQ(CheckExitStatus({ok, fail, warn}), 1);
}

}  // namespace
