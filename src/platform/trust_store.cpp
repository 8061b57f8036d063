/*
 * Trusts an authority by writing its PEM under a file name made from its common name, in the
 * system's CA folder or the folder CORVANE_TRUST_STORE names, and distrusts it by removing that
 * file. Each public call first checks that the folder can be written, creating it if needed. It
 * then writes or removes the file. Only when the folder is the system one does it run
 * update-ca-certificates and wait for it to finish.
 */
#include "trust_store.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "files.h"
#include "processes.h"

extern char** environ;

namespace platform {
namespace {

constexpr char kSystemFolder[] = "/usr/local/share/ca-certificates";

std::filesystem::path Folder() {
  const char* folder = std::getenv("CORVANE_TRUST_STORE");
  // An empty CORVANE_TRUST_STORE counts as unset, so the system folder is used.
  return folder != nullptr && *folder != '\0' ? folder : kSystemFolder;
}

// A setting that names the system folder exactly also counts as the system folder and gets the
// update run.
bool IsSystemFolder() { return Folder() == kSystemFolder; }

// "Corvane SiTef localhost CA" → "corvane-sitef-localhost-ca.crt", the extension the update
// program looks for.
std::filesystem::path FileFor(const std::string& common_name) {
  std::string stem;
  for (const char c : common_name) {
    // Each character that is not a letter or digit becomes its own hyphen, so "a  b" gives
    // "a--b.crt".
    stem += std::isalnum(static_cast<unsigned char>(c)) != 0
                ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                : '-';
  }
  return Folder() / (stem + ".crt");
}

// Runs update-ca-certificates, which rebuilds /etc/ssl/certs from the folder.
void UpdateSystemStore() {
  // Other folders are only written, for packaging or tests, with no system store to rebuild.
  if (!IsSystemFolder()) return;
  const auto program = FindProgramOnPath("update-ca-certificates");
  if (!program) {
    throw std::runtime_error(
        "update-ca-certificates não encontrado: instale o pacote ca-certificates e execute-o.");
  }
  const std::string path = program->string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
    throw std::runtime_error("Não foi possível executar " + path + ".");
  }
  int status = 0;
  // A signal that interrupts the wait does not count as the program's end, so waitpid is retried.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(path + " terminou com erro.");
  }
}

}  // namespace

std::string TrustStoreLocation() { return Folder().string(); }

void CheckTrustStoreAccess() {
  const auto folder = Folder();
  std::error_code error;
  // A failure here is not reported by itself; the write check below reports it, with errno as the
  // reason.
  std::filesystem::create_directories(folder, error);
  if (::access(folder.c_str(), W_OK) != 0) {
    throw TrustStoreRefused("Sem permissão para alterar as autoridades confiáveis em " +
                            folder.string() + " (" + std::strerror(errno) +
                            "): execute como root.");
  }
}

void TrustAuthority(const std::string& common_name, const std::string& pem) {
  CheckTrustStoreAccess();
  WriteFileAtomically(FileFor(common_name), pem, true);
  UpdateSystemStore();
}

int DistrustAuthority(const std::string& common_name) {
  CheckTrustStoreAccess();
  std::error_code error;
  // A missing file makes remove return false with no error, so 0 is returned and the update is
  // skipped.
  if (!std::filesystem::remove(FileFor(common_name), error)) {
    if (error) throw std::runtime_error(FileFor(common_name).string() + ": " + error.message());
    return 0;
  }
  UpdateSystemStore();
  return 1;
}

}  // namespace platform
