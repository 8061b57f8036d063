/*
 * Builds the service from its environment: an INI file named after the executable, a data module
 * that logs through this object and asks it for listener and certificate facts, and, on each run,
 * a listener and a log retention. Start runs retention before the listener and reports a listener
 * that never reached listening, with the last line that listener logged. ServiceExecute turns
 * control requests into stop, pause and continue: stop ends both the listener and retention, while
 * pause and continue touch only the listener. Every line goes through WriteServiceLog, which dates
 * it, may echo it to standard error and appends it to a dated file under Log.
 */
#include "uCorvaneSiTefService.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "console.h"
#include "encoding.h"
#include "file_operations.h"
#include "files.h"
#include "local_certificate.h"
#include "service_log.h"
#include "websocket_handshake.h"

TCorvaneSiTefService* CorvaneSiTefService = nullptr;

TCorvaneSiTefService::TCorvaneSiTefService(ServiceEnvironment environment)
    : fEnvironment(std::move(environment)) {
  // ServiceCreate reads fEnvironment, so it runs only after the member initializer has moved the
  // environment in.
  ServiceCreate();
}

TCorvaneSiTefService::~TCorvaneSiTefService() { ServiceDestroy(); }

namespace {

// "https://caixa.loja:8443, https://loja.example" as a list, without a trailing "/" (browsers
// send none).
std::vector<std::string> OriginList(const std::string& text) {
  std::vector<std::string> origins;
  std::string origin;
  // The appended comma flushes the last origin through the same path as the others.
  for (const char c : text + ",") {
    if (c != ',' && c != ' ' && c != '\t') {
      origin += c;
      continue;
    }
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    if (!origin.empty()) origins.push_back(origin);
    origin.clear();
  }
  return origins;
}

}  // namespace

void TCorvaneSiTefService::ServiceCreate() {
  fIniConfig = std::make_unique<platform::ProfileFile>(fEnvironment.base_dir /
                                                       (fEnvironment.executable_name + ".ini"));
  DataModuleEnvironment data_module;
  data_module.base_dir = fEnvironment.base_dir;
  data_module.executable_path = platform::ExecutablePath();
  data_module.config = fIniConfig.get();
  data_module.clock = fEnvironment.clock;
  data_module.regional = fEnvironment.regional;
  // The data module logs through this object, which is why ServiceDestroy resets fDmSitef before
  // the object goes.
  data_module.log = [this](const std::string& line) { GravaLog(line); };
  // For tests: the first wait, in seconds, before an undelivered callback is posted again.
  if (const char* retry = std::getenv("CORVANE_CALLBACK_RETRY_SECONDS"); retry && *retry) {
    // atoi gives 0 for text it cannot read and may give a negative number; max clamps both to 1
    // second, so "abc" means 1 s and "30" means 30 s.
    data_module.callback_retry_delay = std::chrono::seconds(std::max(1, std::atoi(retry)));
  }
  // Runs whenever the data module asks, so it reads the certificate afresh each time; a failed
  // read leaves certificate_days_left at its default.
  data_module.service_facts = [this] {
    ServiceFacts facts;
    // The listener is replaced only once the old one's connections, this one's included, ended.
    if (fServerThread) facts.connections = fServerThread->OpenConnections();
    try {
      facts.certificate_days_left =
          DaysUntilExpiry(platform::SystemFileOperations::Instance().Read(
                              fEnvironment.base_dir / "Certificado" / "server_cert.pem"),
                          fEnvironment.clock->Now());
    } catch (const std::exception&) {
      // Unreadable: no days to tell.
    }
    return facts;
  };
  fDmSitef = std::make_unique<TDmSitef>(std::move(data_module));
  // No listener exists until StartServer, so service_facts leaves connections at its default until
  // then.
  fServerThread.reset();
}

void TCorvaneSiTefService::ServiceDestroy() {
  // Retention logs through this object and the listener holds a reference to fDmSitef, so both go
  // before the data module; the data module holds a pointer to fIniConfig, so the INI file goes
  // last.
  StopLogRetention();
  StopServer();
  fServerThread.reset();
  fDmSitef.reset();
  fIniConfig.reset();
}

void TCorvaneSiTefService::ServiceAfterInstall() {
  // A service entry that cannot be opened is left without the description; installation still
  // succeeds.
  platform::SetServiceDescription(kServiceName, kDescription);
}

void TCorvaneSiTefService::ServiceStart() {
  // Before the listener: the old logs are gone by the time the service says it has started.
  StartLogRetention();
  // StartServer only logs its failures, so afterwards fServerThread may be null or may never
  // listen.
  StartServer();
  // A service that runs but listens on nothing takes no payment, and its log is not where people
  // look first: said where they do.
  if (!fServerThread || !fServerThread->WaitUntilListening()) {
    std::string reason;
    {
      // The listener thread writes fLastServerLogLine from its log callback, so the read takes the
      // same mutex.
      std::lock_guard lock(fServerLogMutex);
      reason = fLastServerLogLine;
    }
    platform::ReportServiceFailure(kServiceName,
                                   "O servidor socket não iniciou; o serviço não atende o "
                                   "navegador até ser iniciado de novo. " +
                                       reason);
  }
  GravaLog("O serviço foi inciado.");
  const auto& regional = fEnvironment.regional;
  GravaLog(std::string("Configurações regionais: separador decimal '") +
           regional.decimal_separator + "', de milhar '" + regional.thousand_separator +
           "', de data '" + regional.date_separator + "', de hora '" + regional.time_separator +
           "'.");
  if (fDmSitef->UsesBuiltInSharedKey()) {
    GravaLog(
        "Aviso: chave compartilhada padrão em uso; defina [security] shared_key ou "
        "shared_key_file.");
  }
}

void TCorvaneSiTefService::ServiceStop() {
  // The listener stops before retention, and the stop line is logged last.
  StopServer();
  StopLogRetention();
  GravaLog("O serviço foi parado.");
}

void TCorvaneSiTefService::ServicePause() {
  // Retention keeps running while paused; the deactivated listener object stays until the next
  // StartServer replaces it.
  StopServer();
  GravaLog("O serviço foi pausado.");
}

void TCorvaneSiTefService::ServiceContinue() {
  // Unlike ServiceStart, a continue does not wait for the listener, so a failed restart shows only
  // in the log.
  StartServer();
  GravaLog("O serviço foi retomado.");
}

void TCorvaneSiTefService::ServiceExecute(platform::ControlSource& controls) {
  bool paused = false;
  // The loop returns only on Stop, after ServiceStop has run; `paused` keeps a repeated pause or
  // continue from doing anything.
  for (;;) {
    switch (controls.Wait()) {
      case platform::ServiceControl::Stop:
        ServiceStop();
        return;
      case platform::ServiceControl::Pause:
        if (!paused) {
          ServicePause();
          paused = true;
        }
        break;
      case platform::ServiceControl::Continue:
        if (paused) {
          ServiceContinue();
          paused = false;
        }
        break;
    }
  }
}

void TCorvaneSiTefService::StartLogRetention() {
  // A running retention is destroyed before the new one is built, so two never run together.
  StopLogRetention();
  LogRetention::Settings settings;
  settings.log_folder = fEnvironment.base_dir / "Log";
  settings.in_use = fDmSitef->TefLogPath();
  settings.config = fIniConfig.get();
  settings.regional = fEnvironment.regional;
  settings.log = [this](const std::string& line) { GravaLog(line); };
  fLogRetention = std::make_unique<LogRetention>(
      std::move(settings), platform::SystemFileOperations::Instance(), *fEnvironment.clock);
  fLogRetention->Start();
}

void TCorvaneSiTefService::StopLogRetention() { fLogRetention.reset(); }

void TCorvaneSiTefService::StartServer() {
  try {
    GravaLog("Iniciando servidor socket.");
    // A listener left from an earlier run must release its port before the new one binds it.
    StopServer();
    ServerSettings settings = ReadServerSettings(fEnvironment, *fIniConfig);
    if (!settings.listen_address.empty()) {
      GravaLog("Endereço de escuta: " + settings.listen_address);
    }
    // The callback records each line for ServiceStart's failure report before logging it, and it
    // runs on the listener's threads.
    fServerThread =
        std::make_unique<TServerThread>(settings, *fDmSitef, [this](const std::string& line) {
          {
            std::lock_guard lock(fServerLogMutex);
            fLastServerLogLine = line;
          }
          GravaLog(line);
        });
    fServerThread->Start();
  } catch (const std::exception& error) {
    // If building the new listener throws, fServerThread still holds the one StopServer just
    // deactivated, which ServiceStart's wait then checks.
    GravaLog(error.what());
  }
}

void TCorvaneSiTefService::StopServer() {
  // The object is only deactivated; it is destroyed when replaced or in ServiceDestroy.
  if (fServerThread) fServerThread->Deactivate();
}

std::string TCorvaneSiTefService::GenerateSecWebSocketAccept(
    const std::string& SecWebSocketKey) const {
  return ::GenerateSecWebSocketAccept(SecWebSocketKey);
}

ServerSettings ReadServerSettings(const ServiceEnvironment& environment,
                                  const platform::ProfileFile& config) {
  ServerSettings settings;
  settings.base_dir = environment.base_dir;
  settings.port = environment.port;
  // Trimmed, so a value of only spaces counts as unset and StartServer logs no address.
  settings.listen_address = platform::Trim(config.ReadString("server", "listen_address", ""));
  settings.allowed_origins = OriginList(config.ReadString("server", "allowed_origins", ""));
  return settings;
}

bool TCorvaneSiTefService::GravaLog(const std::string& pStr) {
  return WriteServiceLog(fEnvironment, pStr);
}

bool WriteServiceLog(const ServiceEnvironment& environment, const std::string& pStr) {
  try {
    const auto& settings = environment.regional;
    const platform::TDateTime now = platform::ToLocalDateTime(environment.clock->Now());
    // A blank line is written as an empty line with no timestamp, still ending the line in the
    // file.
    const bool blank = platform::Trim(pStr).empty();
    const std::string line =
        blank ? ""
              : "[" + platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", now, settings) + "] " +
                    platform::OneLogLine(pStr);
    // Said before the file is written: a log that cannot be written is then still seen.
    if (environment.log_to_standard_error) platform::WriteToStandardError(line + "\n");

    // The file name and the timestamp come from the same `now`, so a line is never filed under a
    // day other than the one it shows.
    const auto file = environment.base_dir / "Log" / ServiceLogRelativePath(now, settings);
    // Creates Log and its subfolders on each call when missing; a failure throws and the catch
    // turns it into false.
    std::filesystem::create_directories(file.parent_path());
    // One write per line: lines of concurrent callers never interleave.
    return platform::AppendToFile(file, platform::ToSystemNarrow(line + "\r\n"));
  } catch (...) {
    // Any failure, in formatting, in folder creation or in the append, becomes false and goes no
    // further.
    return false;
  }
}
