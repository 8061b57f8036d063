// `SvcCorvaneSiTef --check` run as an installer or a support person runs it, over base folders
// broken in the ways shops break them: one line per check, the broken one named, exit status 1
// only when something FAILs.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>

#include "failing_writes.h"
#include "running_service.h"
#include "service_process.h"
#include "stand_in_library.h"
#include "tcp_socket.h"
#include "temp_dir.h"
#include "test_certificates.h"

namespace {

// A base folder as a shop should have it: its own key, this machine's addresses only, one origin,
// a certificate good for 400 days, the stand-in library, its folders.
class CheckedFolder {
 public:
  // The port is chosen when the folder is built; the configuration names the key file by its full
  // path, listens on localhost only and allows one origin.
  CheckedFolder() : port_(FreeTcpPort()) {
    WriteTextFile(dir_ / "chave-sessao.txt", "uma chave da loja");
    WriteTextFile(dir_ / "SvcCorvaneSiTef.ini",
                  "[sitef]\r\npdv_number=7\r\n[security]\r\nshared_key_file=" +
                      (dir_ / "chave-sessao.txt").string() +
                      "\r\n[server]\r\nlisten_address=localhost\r\n"
                      "allowed_origins=https://caixa.loja.example\r\n");
    // Judging by the cases below, the two numbers are days from today: valid since yesterday,
    // ending in 400 days; (-60, -2) gives a certificate that expired two days ago, (-1, 10) one
    // that ends in ten.
    WriteTestCertificates(dir_ / "Certificado", -1, 400);
    std::filesystem::create_directories(dir_ / "dll");
    std::filesystem::copy_file(StandInLibrary(), dir_ / "dll" / "CliSiTef32I.dll");
    std::filesystem::create_directories(dir_ / "Log");
    std::filesystem::create_directories(dir_ / "TEF");
  }

  // Lets a case write `f / "Log"` as it would with a path.
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  const std::filesystem::path& path() const { return dir_.path(); }
  int port() const { return port_; }
  // A port of 0 means the folder's own; the command comes last, so a case can pass another
  // spelling such as "/CHECK".
  std::vector<std::string> Arguments(const char* command = "--check", int port = 0) const {
    return {"--base-dir", dir_.path().string(), "--port", std::to_string(port ? port : port_),
            command};
  }

 private:
  TempDir dir_;
  int port_;
};

// Every file and folder under `folder`, with its size.
std::string ListingOf(const std::filesystem::path& folder) {
  // Sizes are listed only for regular files, so an added, removed or grown file changes the
  // listing.
  std::string listing;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    listing += entry.path().string();
    if (entry.is_regular_file()) listing += " " + std::to_string(entry.file_size());
    listing += "\n";
  }
  return listing;
}

// Splits on '\n' only; a '\r' before it would stay in the line.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A line the check must print: its start ("FAIL pasta Log: ") and a part of the rest.
struct Expected {
  std::string starts;
  std::string says;
};

// `environment`, when set, gives extra variables for the checked process; `on_windows` false skips
// the case when the Windows build is tested.
struct Broken {
  const char* name;
  std::function<void(CheckedFolder&)> make;
  std::vector<Expected> expected;  // every other line is OK
  int status;
  std::function<std::vector<std::string>(const CheckedFolder&)> environment = nullptr;
  bool on_windows = true;
};

TEST(CheckCommand, NamesWhatIsBrokenInEachBaseFolder) {
  // Optional because only the port case fills it, from inside its `make`; reset after each run so
  // the port is free again.
  std::optional<ListeningSockets> taken;  // the port case's listener, held during its run
  const Broken cases[] = {
      {"nothing", [](CheckedFolder&) {}, {}, 0},
      {"no configuration file",
       [](CheckedFolder& f) { std::filesystem::remove(f / "SvcCorvaneSiTef.ini"); },
       {{"WARN configuração: ", "não existe: cada chave vale o seu padrão"},
        {"WARN [sitef] pdv_number: ", "não definido (0)"},
        {"WARN segurança: chave compartilhada: ", "a chave embutida"},
        {"WARN segurança: origens: ", "qualquer página"},
        {"WARN segurança: endereço de escuta: ", "todos os endereços"}},
       0},
      {"a certificate file that holds no certificate",
       [](CheckedFolder& f) {
         // Only the opening marker of a PEM block, so both the file check and the TLS check fail,
         // each naming the file.
         WriteTextFile(f / "Certificado" / "server_cert.pem", "-----BEGIN CERTIFICATE-----\n");
       },
       {{"FAIL Certificado/server_cert.pem: ", "não contém um certificado PEM"},
        {"FAIL TLS: ", "server_cert.pem"}},
       1},
      {"an expired certificate",
       [](CheckedFolder& f) { WriteTestCertificates(f / "Certificado", -60, -2); },
       {{"FAIL Certificado/server_cert.pem: ", "venceu em"}},
       1},
      {"a certificate ending in ten days",
       [](CheckedFolder& f) { WriteTestCertificates(f / "Certificado", -1, 10); },
       {{"WARN Certificado/server_cert.pem: ", "dia(s)): renove"}},
       0},
      {"a key that does not match the certificate",
       [](CheckedFolder& f) {
         // A second pair is written aside and only its key copied in, so key and certificate are
         // each valid but do not belong together.
         WriteTestCertificates(f / "other", -1, 400);
         WriteTextFile(f / "Certificado" / "server_key.pem",
                       ReadTextFile(f / "other" / "server_key.pem"));
       },
       {{"FAIL Certificado/server_key.pem: ", "não corresponde ao certificado"},
        {"FAIL TLS: ", "server_key.pem"}},
       1},
      {"no library",
       [](CheckedFolder& f) { std::filesystem::remove(f / "dll" / "CliSiTef32I.dll"); },
       {{"FAIL dll/CliSiTef32I.dll: ", "não existe"}},
       1},
      {"a library without one of its functions",
       [](CheckedFolder& f) {
         WriteLibraryWithout(StandInLibrary(), f / "dll" / "CliSiTef32I.dll");
       },
       {{"FAIL dll/CliSiTef32I.dll: ", std::string("não exporta ") + kHiddenExport}},
       1},
      {"a file where the Log folder belongs",
       [](CheckedFolder& f) {
         // The folder is removed and a file of the same name put in its place.
         std::filesystem::remove(f / "Log");
         WriteTextFile(f / "Log", "");
       },
       {{"FAIL pasta Log: ", "não é uma pasta"}},
       1},
      {"a Log folder on a read-only disk",
       [](CheckedFolder&) {},
       {{"FAIL pasta Log: ", "não aceita gravação: "}},
       1,
       [](const CheckedFolder& f) { return FailingWritesUnder(f / "Log", "EROFS"); },
       false},
      {"payments awaiting recovery",
       [](CheckedFolder& f) {
         // Two backup files give a warning that counts them, "2 arquivo(s)", and exit status 0,
         // since only a FAIL makes it 1.
         WriteTextFile(f / "TEF" / "YrCliSiTef_CliSiTef_001.tef", "000-000 = CRT\r\n");
         WriteTextFile(f / "TEF" / "YrCliSiTef_CliSiTef_002.tef", "000-000 = CRT\r\n");
       },
       {{"WARN backups pendentes: ", "2 arquivo(s)"}},
       0},
      {"a port another program listens on",
       [&](CheckedFolder& f) { taken = OpenListeningSockets(f.port(), true); },
       {{"FAIL porta ", "em uso por outro programa"}},
       1},
  };
  for (const Broken& c : cases) {
    if (TestingTheWindowsBuild() && !c.on_windows) continue;
    CheckedFolder folder;
    c.make(folder);
    const ServiceCommandRun run = RunServiceCommandApart(
        folder.Arguments(), c.environment ? c.environment(folder) : std::vector<std::string>{});
    // Released right after the run, before the next case builds its folder and port.
    taken.reset();
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.output << run.errors;
    EXPECT_EQ(run.errors, "") << c.name;
    const std::vector<std::string> lines = LinesOf(run.output);
    // Every run, broken or not, prints at least 23 lines, one per check.
    EXPECT_GE(lines.size(), 23u) << c.name << "\n" << run.output;
    for (const std::string& line : lines) {
      // Each line is matched to the last expected start it begins with; a line matching none must
      // start with "OK   " (three spaces), so any unlisted WARN or FAIL fails the case.
      const Expected* wanted = nullptr;
      for (const Expected& e : c.expected) {
        if (line.rfind(e.starts, 0) == 0) wanted = &e;
      }
      if (wanted == nullptr) {
        EXPECT_EQ(line.rfind("OK   ", 0), 0u) << c.name << ": " << line;
      } else {
        EXPECT_NE(line.find(wanted->says), std::string::npos) << c.name << ": " << line;
      }
    }
    // The reverse check: each expected start appears on at least one line, so a check that printed
    // nothing for a broken folder is caught.
    for (const Expected& e : c.expected) {
      bool found = false;
      for (const std::string& line : lines) found = found || line.rfind(e.starts, 0) == 0;
      EXPECT_TRUE(found) << c.name << ": no line " << e.starts << "\n" << run.output;
    }
  }
}

// The check of a folder the service is serving: the port is in use, by the service itself.
TEST(CheckCommand, ThePortOfTheServiceRunningOnTheFolderIsHeldByIt) {
  CheckedFolder folder;
  // The service itself holds the port; the check is then run on the same folder and port with the
  // "/CHECK" spelling and must still end with status 0.
  ListeningService service =
      StartListeningService({"--base-dir", folder.path().string()}, folder.path());
  const ServiceCommandRun run = RunServiceCommandApart(folder.Arguments("/CHECK", service.port));
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string port = "porta " + std::to_string(service.port) + ": ";
  // Under Windows either an OK or a WARN line for the port is accepted, since the owner of the
  // listener cannot be told apart there.
  if (TestingTheWindowsBuild()) {
    // Wine's process ids are its own, and its TCP table names no listener: the port is the
    // service's as far as anyone can tell.
    EXPECT_NE(run.output.find("; o serviço roda nesta pasta (pid "), std::string::npos)
        << run.output;
    EXPECT_TRUE(run.output.find("OK   " + port + "em uso por este serviço (pid ") !=
                    std::string::npos ||
                run.output.find("WARN " + port + "em uso; o serviço roda nesta pasta (pid ") !=
                    std::string::npos)
        << run.output;
  } else {
    // The pid is expected at the end of the line, with the newline after the closing parenthesis.
    const std::string pid = "(pid " + std::to_string(service.process->pid()) + ")\n";
    EXPECT_NE(run.output.find("; o serviço roda nesta pasta " + pid), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("OK   " + port + "em uso por este serviço " + pid), std::string::npos)
        << run.output;
  }
  // The service is stopped and must exit with status 0, so the check left it undisturbed.
  service.process->RequestStop();
  EXPECT_EQ(service.process->WaitForExit(), 0);
}

TEST(CheckCommand, LeavesTheFolderAsItFoundIt) {
  // A folder with only a configuration file: no Log, TEF, certificate or library, and the check
  // must create none of them.
  TempDir dir;
  WriteTextFile(dir / "SvcCorvaneSiTef.ini", "[sitef]\r\npdv_number=3\r\n");
  const std::string before = ListingOf(dir.path());
  const ServiceCommandRun run = RunServiceCommandApart(
      {"--check", "--base-dir", dir.path().string(), "--port", std::to_string(FreeTcpPort())});
  // Status 1 because the certificate and the library are missing; the absent Log folder is still
  // an OK, reported as one to be created later.
  EXPECT_EQ(run.status, 1) << run.output;  // no certificate, no library
  EXPECT_NE(run.output.find("OK   pasta Log: "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("ainda não existe; será criada"), std::string::npos) << run.output;
  EXPECT_EQ(ListingOf(dir.path()), before);
}

}  // namespace
