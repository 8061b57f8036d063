/*
 * Builds the installation report. CheckInstallation opens the configuration file once and runs
 * each check in turn; each gives one or more CheckLines holding an OK, WARN or FAIL status, a
 * subject and a reason. The checks read keys through ProfileFile, server settings through
 * ReadServerSettings, and the running service's process id through the lock file in the base
 * folder. The port check opens the listening sockets and lets them go at once, and the TEF library
 * is loaded only to look up its functions. FormatCheckLine prints each line, and CheckExitStatus
 * gives 1 when any line failed.
 */
#include "installation_check.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "TServerThread.h"
#include "YrCliSiTefBackup.h"
#include "YrCliSiTefTef.h"
#include "date_time.h"
#include "dynamic_library.h"
#include "encoding.h"
#include "file_search.h"
#include "file_version.h"
#include "files.h"
#include "first_configuration.h"
#include "folder_lock.h"
#include "integers.h"
#include "jwt.h"
#include "ntDmSitef.h"
#include "profile_file.h"
#include "profile_text.h"
#include "tcp_socket.h"

namespace {

using Lines = std::vector<CheckLine>;

// A clock before this is a clock that was never set (a machine whose battery ran out starts in
// another decade): certificates, tokens and every log line would be dated by it.
constexpr int kEarliestPlausibleYear = 2025;

// "versão 1.0.0.0", or "sem versão".
std::string VersionOf(const std::filesystem::path& file) {
  const std::optional<platform::FileVersion> version = platform::ReadFileVersion(file);
  return version ? "versão " + platform::DottedVersion(*version) : "sem versão";
}

std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

std::string LocalTime(const ServiceEnvironment& environment, const char* format,
                      std::chrono::system_clock::time_point instant) {
  return platform::FormatDateTime(format, platform::ToLocalDateTime(instant), environment.regional);
}

bool Exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// The lock the running service holds: FolderLockHolder on it gives that process's id, which
// CheckService reports and CheckPort compares with the port's listener.
std::filesystem::path LockFile(const ServiceEnvironment& environment) {
  return environment.base_dir / (environment.executable_name + ".lock");
}

// --- The service and its configuration ---

CheckLine CheckService(const ServiceEnvironment& environment) {
  std::error_code error;
  // Without the base folder the service line fails at once, before the version and lock are looked
  // at.
  if (!std::filesystem::is_directory(environment.base_dir, error)) {
    return {CheckStatus::kFail, "serviço",
            "a pasta base " + environment.base_dir.string() + " não existe"};
  }
  std::string reason = VersionOf(platform::ExecutablePath()) + "; pasta base " +
                       environment.base_dir.string() + "; ";
  if (const std::optional<int> holder = platform::FolderLockHolder(LockFile(environment))) {
    reason += "o serviço roda nesta pasta (pid " + std::to_string(*holder) + ")";
  } else {
    reason += "nenhum processo do serviço roda nesta pasta";
  }
  return {CheckStatus::kOk, "serviço", reason};
}

CheckLine CheckConfigurationFile(const platform::ProfileFile& config) {
  const auto& path = config.Path();
  // A missing or unreadable file is only a warning, since the service then uses each key's
  // default.
  if (!Exists(path)) {
    return {CheckStatus::kWarn, "configuração",
            path.string() + " não existe: cada chave vale o seu padrão"};
  }
  std::string bytes;
  try {
    bytes = platform::ReadWholeFile(path);
  } catch (const std::exception& error) {
    return {CheckStatus::kWarn, "configuração",
            std::string("não pôde ser lido (") + error.what() + "): cada chave vale o seu padrão"};
  }
  // Either byte order of the two-byte UTF-16 mark counts; the UTF-8 mark is tested first, and
  // every branch here stays OK.
  const bool utf16 = bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                                           (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
  const char* encoding = platform::StartsWithUtf8Mark(bytes) ? "UTF-8 com marca"
                         : utf16                             ? "UTF-16"
                                                             : "sem marca de codificação";
  return {CheckStatus::kOk, "configuração", path.string() + " (" + encoding + ")"};
}

// What each key of the configuration means for the service, from its value in the file (none:
// the key is not there).
using KeyReport = std::function<CheckLine(const std::optional<std::string>& value)>;

// An integer key as the service reads it, and what its value means; WARN when it is there but no
// integer (it then counts as `fallback`).
CheckLine IntegerKey(const std::optional<std::string>& text, int fallback,
                     const std::function<std::string(int)>& meaning) {
  int value = fallback;
  if (!text) {
    return {CheckStatus::kOk, "",
            "não definido (" + std::to_string(fallback) + "): " + meaning(fallback)};
  }
  // On failure the reported value is `fallback`; e.g. "abc" with fallback 0 reads "\"abc\" não é
  // um número inteiro: vale 0: " followed by the meaning of 0.
  if (platform::TryParseInteger(*text, value)) {
    return {CheckStatus::kOk, "", *text + ": " + meaning(value)};
  }
  return {CheckStatus::kWarn, "",
          Quoted(*text) + " não é um número inteiro: vale " + std::to_string(fallback) + ": " +
              meaning(fallback)};
}

// The lambdas capture `config` by reference, so the map must not outlive the ProfileFile it was
// built from; each line's subject is left empty for CheckConfiguration to fill.
std::map<std::string, KeyReport> KeyReports(const platform::ProfileFile& config) {
  std::map<std::string, KeyReport> reports;
  reports["sitef.pdv_number"] = [](const std::optional<std::string>& text) {
    CheckLine line = IntegerKey(text, 0, [](int number) {
      return "o número do terminal termina em " + TDmSitef::PadLeftZeros(std::to_string(number), 2);
    });
    // As each session start logs it: a till numbered 00 may be another till to the TEF network.
    if (!text) line.status = CheckStatus::kWarn;
    return line;
  };
  reports["sitef.qrcode_on_pinpad"] = [](const std::optional<std::string>& text) {
    return IntegerKey(text, 0, [](int on) {
      return on != 0 ? std::string("os QR codes aparecem no pinpad")
                     : std::string("os QR codes vão ao navegador");
    });
  };
  reports["sitef.printer"] = [](const std::optional<std::string>& text) {
    // An empty value reads as absent, as for the other text keys below.
    if (!text || text->empty()) {
      return CheckLine{CheckStatus::kOk, "", "não definido: a impressão de PDF é recusada"};
    }
    return CheckLine{CheckStatus::kOk, "", Quoted(*text)};
  };
  reports["security.shared_key"] = [&config](const std::optional<std::string>& text) {
    if (!text || text->empty()) return CheckLine{CheckStatus::kOk, "", "não definido"};
    // Never the key itself: these lines are read out on the phone.
    std::string reason = "definida (" + std::to_string(text->size()) + " caracteres)";
    // Only whether shared_key_file is set is checked here; its own line says whether its file
    // gives a key.
    if (!config.ReadString("security", "shared_key_file", "").empty()) {
      reason += "; shared_key_file vale no lugar dela";
    }
    return CheckLine{CheckStatus::kOk, "", reason};
  };
  reports["security.shared_key_file"] = [&config](const std::optional<std::string>& text) {
    if (!text || text->empty()) return CheckLine{CheckStatus::kOk, "", "não definido"};
    std::string why;
    // ReadSharedKey reports through the callback; the last line it reports becomes the FAIL
    // reason.
    const std::optional<std::string> key =
        TDmSitef::ReadSharedKey(config, [&why](const std::string& line) { why = line; });
    if (!key) return CheckLine{CheckStatus::kFail, "", why};
    return CheckLine{CheckStatus::kOk, "",
                     *text + " (legível, " + std::to_string(key->size()) + " caracteres)"};
  };
  reports["security.check_token_times"] = [](const std::optional<std::string>& text) {
    return IntegerKey(text, 0, [](int on) {
      return on != 0 ? std::string("exp e nbf dos tokens de sessão são conferidos")
                     : std::string("exp e nbf dos tokens de sessão não são conferidos");
    });
  };
  reports["server.listen_address"] = [](const std::optional<std::string>& text) {
    if (!text || text->empty()) {
      return CheckLine{CheckStatus::kOk, "", "não definido: todos os endereços"};
    }
    return CheckLine{CheckStatus::kOk, "", *text};
  };
  reports["server.allowed_origins"] = [](const std::optional<std::string>& text) {
    if (!text || text->empty()) {
      return CheckLine{CheckStatus::kOk, "", "não definido: qualquer origem"};
    }
    return CheckLine{CheckStatus::kOk, "", *text};
  };
  reports["log.retention_days"] = [](const std::optional<std::string>& text) {
    return IntegerKey(text, 0, [](int days) {
      return days > 0 ? "logs de mais de " + std::to_string(days) + " dia(s) são apagados"
                      : std::string("os logs são guardados para sempre");
    });
  };
  return reports;
}

Lines CheckConfiguration(const platform::ProfileFile& config) {
  Lines lines{CheckConfigurationFile(config)};
  const std::map<std::string, KeyReport> reports = KeyReports(config);
  // Every key of ConfigurationKeys gets one line in the file's order; a key without a report shows
  // its raw value or "não definido".
  for (const std::string name : ConfigurationKeys()) {
    const size_t dot = name.find('.');
    const std::string section = name.substr(0, dot);
    const std::string key = name.substr(dot + 1);
    const std::optional<std::string> value = config.Find(section, key);
    const auto report = reports.find(name);
    // Each report tells an absent key (none) from an empty value.
    CheckLine line = report != reports.end()
                         ? report->second(value)
                         : CheckLine{CheckStatus::kOk, "", value ? *value : "não definido"};
    // The subject is set after the report, e.g. "[sitef] pdv_number".
    line.subject = "[" + section + "] " + key;
    lines.push_back(std::move(line));
  }
  return lines;
}

// --- Security ---

Lines CheckSecurity(const ServiceEnvironment& environment, const platform::ProfileFile& config) {
  Lines lines;
  // The silent callback drops ReadSharedKey's reasons; the shared_key_file line reports them when
  // that key is set.
  const std::optional<std::string> key = TDmSitef::ReadSharedKey(config, [](const std::string&) {});
  if (!key) {
    lines.push_back({CheckStatus::kFail, "segurança: chave compartilhada",
                     "o arquivo de [security] shared_key_file não dá a chave: toda sessão é "
                     "recusada"});
  } else if (*key == kSharedSecretKey) {
    lines.push_back({CheckStatus::kWarn, "segurança: chave compartilhada",
                     "a chave embutida, a mesma em toda instalação, está em uso: quem tem o "
                     "programa assina tokens de sessão; defina [security] shared_key_file"});
  } else {
    lines.push_back(
        {CheckStatus::kOk, "segurança: chave compartilhada", "uma chave própria da instalação"});
  }

  // Parsed by ReadServerSettings, the same call CheckPort makes, so the origins and address are
  // judged as parsed values rather than as raw text.
  const ServerSettings settings = ReadServerSettings(environment, config);
  if (settings.allowed_origins.empty()) {
    lines.push_back({CheckStatus::kWarn, "segurança: origens",
                     "qualquer página aberta no navegador pode conectar; defina [server] "
                     "allowed_origins"});
  } else {
    std::string origins;
    for (const std::string& origin : settings.allowed_origins) {
      origins += (origins.empty() ? "" : ", ") + origin;
    }
    lines.push_back({CheckStatus::kOk, "segurança: origens", "só " + origins});
  }

  const std::string& address = settings.listen_address;
  // These three values are the ones ServerSettings takes as this machine's only; any other
  // non-empty address is shown as it stands.
  if (address.empty()) {
    lines.push_back({CheckStatus::kWarn, "segurança: endereço de escuta",
                     "todos os endereços: outras máquinas da rede alcançam o serviço; defina "
                     "[server] listen_address=localhost"});
  } else if (address == "localhost" || address == "127.0.0.1" || address == "::1") {
    lines.push_back({CheckStatus::kOk, "segurança: endereço de escuta", "só esta máquina"});
  } else {
    lines.push_back({CheckStatus::kOk, "segurança: endereço de escuta", "só " + address});
  }
  return lines;
}

// --- The TEF library ---

CheckLine CheckLibrary(const ServiceEnvironment& environment) {
  const std::string subject = std::string("dll/") + TYrCliSiTefCliSiTef::kNomeDLL;
  const auto path = environment.base_dir / "dll" / TYrCliSiTefCliSiTef::kNomeDLL;
  if (!Exists(path)) {
    return {CheckStatus::kFail, subject,
            path.string() + " não existe: nenhuma operação TEF é possível"};
  }
  std::string error;
  // Loaded only to confirm that it loads and to look up each function; it is freed before the
  // version is read from the file.
  const platform::LibraryHandle library = platform::LoadDynamicLibrary(path.string(), &error);
  if (library == nullptr) return {CheckStatus::kFail, subject, "não carrega: " + error};
  std::string missing;
  // Every missing function is collected, so one line lists them all rather than the first alone.
  for (const char* name : TYrCliSiTefCliSiTef::kFuncoes) {
    if (platform::FindLibrarySymbol(library, name) == nullptr) {
      missing += (missing.empty() ? "" : ", ") + std::string(name);
    }
  }
  platform::FreeDynamicLibrary(library);
  const std::string shown = VersionOf(path);
  if (!missing.empty()) {
    return {CheckStatus::kFail, subject,
            "carrega (" + shown + "), mas não exporta " + missing + ": o serviço precisa das " +
                std::to_string(TYrCliSiTefCliSiTef::kFuncoes.size()) + " funções"};
  }
  return {CheckStatus::kOk, subject,
          "carrega e exporta as " + std::to_string(TYrCliSiTefCliSiTef::kFuncoes.size()) +
              " funções; " + shown};
}

// --- Folders and backups ---

CheckLine CheckFolder(const ServiceEnvironment& environment, const std::string& subject,
                      const std::filesystem::path& folder) {
  std::error_code error;
  std::string reason;
  // An existing folder that takes files passes; a path that is not a folder fails; a missing
  // folder passes when the base folder takes files; otherwise the reason FolderTakesFiles gave, or
  // a missing base folder, fails.
  if (std::filesystem::is_directory(folder, error)) {
    if (platform::FolderTakesFiles(folder, reason)) {
      return {CheckStatus::kOk, subject, folder.string() + " aceita gravação"};
    }
  } else if (Exists(folder)) {
    return {CheckStatus::kFail, subject, folder.string() + " não é uma pasta"};
  } else if (std::filesystem::is_directory(environment.base_dir, error) &&
             platform::FolderTakesFiles(environment.base_dir, reason)) {
    // Made by the service when it first writes there.
    return {CheckStatus::kOk, subject, folder.string() + " ainda não existe; será criada"};
  } else if (reason.empty()) {
    reason = "a pasta base não existe";
  }
  return {CheckStatus::kFail, subject, "não aceita gravação: " + reason};
}

Lines CheckBackups(const ServiceEnvironment& environment, const std::filesystem::path& folder) {
  Lines lines;
  // Pending backups match this pattern in the TEF folder; the same pattern plus ".invalido" finds
  // the ones set aside.
  const std::string pattern = PadraoArquivosBackup(folder.string(), TYrCliSiTefCliSiTef::kNome);
  const std::vector<std::filesystem::path> pending =
      platform::FindFiles(platform::Utf8Path(pattern));
  if (pending.empty()) {
    lines.push_back({CheckStatus::kOk, "backups pendentes", "nenhum"});
  } else {
    std::optional<std::chrono::system_clock::time_point> oldest;
    std::string oldest_name;
    for (const auto& file : pending) {
      std::error_code error;
      const auto written = std::filesystem::last_write_time(file, error);
      // A file whose time cannot be read is still counted but cannot be the oldest; when no time
      // can be read, the date part is left out.
      if (error) continue;
      // Converted from file_clock to system_clock so it formats like the other local times.
      const auto instant = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          std::chrono::file_clock::to_sys(written));
      if (!oldest || instant < *oldest) {
        oldest = instant;
        oldest_name = file.filename().string();
      }
    }
    // The count covers every pending file, readable time or not.
    std::string reason = std::to_string(pending.size()) + " arquivo(s) de pagamento aprovado " +
                         "ainda não confirmado ou informado";
    if (oldest) {
      reason += "; o mais antigo, " + oldest_name + ", de " +
                LocalTime(environment, "dd/mm/yyyy hh:nn", *oldest);
    }
    lines.push_back({CheckStatus::kWarn, "backups pendentes",
                     reason + ": recuperados quando o motor TEF iniciar"});
  }
  const auto invalid = platform::FindFiles(platform::Utf8Path(pattern + ".invalido"));
  if (!invalid.empty()) {
    std::string names;
    for (const auto& file : invalid)
      names += (names.empty() ? "" : ", ") + file.filename().string();
    lines.push_back({CheckStatus::kWarn, "backups inválidos",
                     std::to_string(invalid.size()) +
                         " arquivo(s) posto(s) de lado para uma pessoa examinar: " + names});
  }
  // A marker file left while a TEF function runs; it only warns, as the engine settles it at
  // start.
  const auto started =
      platform::Utf8Path(NomeArquivoFuncaoIniciada(folder.string(), TYrCliSiTefCliSiTef::kNome));
  if (Exists(started)) {
    lines.push_back({CheckStatus::kWarn, "função TEF iniciada",
                     started.filename().string() +
                         ": uma função em andamento ou interrompida antes do backup; o motor "
                         "TEF a resolve quando iniciar"});
  }
  return lines;
}

// --- The port ---

CheckLine CheckPort(const ServiceEnvironment& environment, const platform::ProfileFile& config) {
  // The same settings the service would listen with, so the port and addresses tried match it.
  const ServerSettings settings = ReadServerSettings(environment, config);
  const std::string subject = "porta " + std::to_string(settings.port);
  try {
    // Listened on and let go at once, as the service would listen.
    OpenServerSockets(settings);
    return {CheckStatus::kOk, subject, "livre"};
  } catch (const PortInUse& in_use) {
    const std::optional<int> holder = platform::FolderLockHolder(LockFile(environment));
    const std::optional<int> listener = ListeningProcess(settings.port);
    if (holder && listener && *holder == *listener) {
      return {CheckStatus::kOk, subject,
              "em uso por este serviço (pid " + std::to_string(*holder) + ")"};
    }
    if (holder && !listener) {
      return {CheckStatus::kWarn, subject,
              "em uso; o serviço roda nesta pasta (pid " + std::to_string(*holder) +
                  "), mas o sistema não diz quem escuta na porta (verifique como administrador)"};
    }
    return {CheckStatus::kFail, subject,
            "em uso por outro programa" +
                (listener ? " (pid " + std::to_string(*listener) + ")"
                          : " (" + std::string(in_use.what()) + ")") +
                ": o serviço não escutaria nela"};
  } catch (const std::exception& error) {
    return {CheckStatus::kFail, subject, error.what()};
  }
}

// --- The clock ---

CheckLine CheckClock(const ServiceEnvironment& environment) {
  const auto now = environment.clock->Now();
  const long offset = platform::UtcOffsetSeconds(now);
  // The offset is split into a sign and whole minutes; e.g. -10800 seconds gives '-', 180 minutes,
  // then 3 hours and 0 minutes.
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  std::string utc = "UTC";
  utc += offset < 0 ? '-' : '+';
  utc += TDmSitef::PadLeftZeros(std::to_string(minutes / 60), 2) + ":" +
         TDmSitef::PadLeftZeros(std::to_string(minutes % 60), 2);
  const std::string zone = platform::TimeZoneName();
  const std::string reason = LocalTime(environment, "dd/mm/yyyy hh:nn:ss", now) + " " + utc +
                             (zone.empty() ? "" : " (" + zone + ")");
  // Only a warning: the line still shows the time read, with its zone.
  if (platform::ToLocalParts(now).year < kEarliestPlausibleYear) {
    return {CheckStatus::kWarn, "relógio",
            reason + ": parece atrasado; certificados e tokens são julgados por ele"};
  }
  return {CheckStatus::kOk, "relógio", reason};
}

// Moves the lines across rather than copying them.
void Append(Lines& lines, Lines more) {
  lines.insert(lines.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
}

}  // namespace

std::vector<CheckLine> CheckInstallation(const ServiceEnvironment& environment) {
  // The ini file is named after the executable and sits in the base folder.
  const platform::ProfileFile config(environment.base_dir / (environment.executable_name + ".ini"));
  // The order of these calls is the order of the printed report.
  Lines lines{CheckService(environment)};
  Append(lines, CheckConfiguration(config));
  Append(lines, CheckSecurity(environment, config));
  // Certificates are judged at the same clock CheckClock reports, so a clock set far back shows in
  // both lines.
  Append(lines,
         CheckCertificates(environment.base_dir, environment.clock->Now(), environment.regional));
  lines.push_back(CheckLibrary(environment));
  // Where the TEF engine keeps its backups: "TEF" in the base folder.
  const auto backups = environment.base_dir / "TEF";
  lines.push_back(CheckFolder(environment, "pasta Log", environment.base_dir / "Log"));
  // The backup checks below look in this same folder.
  lines.push_back(CheckFolder(environment, "pasta TEF", backups));
  Append(lines, CheckBackups(environment, backups));
  lines.push_back(CheckPort(environment, config));
  lines.push_back(CheckClock(environment));
  return lines;
}

std::string FormatCheckLine(const CheckLine& line) {
  const char* status = line.status == CheckStatus::kOk     ? "OK   "
                       : line.status == CheckStatus::kWarn ? "WARN "
                                                           : "FAIL ";
  // Each status text is five characters wide, so the subjects line up under one another.
  return status + platform::OneLogLine(line.subject + ": " + line.reason) + "\n";
}

int CheckExitStatus(const std::vector<CheckLine>& lines) {
  // Only FAIL sets the exit status; warnings leave it 0.
  return std::any_of(lines.begin(), lines.end(),
                     [](const CheckLine& line) { return line.status == CheckStatus::kFail; })
             ? 1
             : 0;
}
