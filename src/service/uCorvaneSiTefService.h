// The service object: life cycle, configuration file, service log and the listener of each run.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "TServerThread.h"
#include "date_time.h"
#include "log_retention.h"
#include "ntDmSitef.h"
#include "profile_file.h"
#include "regional_settings.h"
#include "service_framework.h"
#include "websocket_connection.h"

// Where the service lives and what it listens on. Defaults are the production ones; tests and
// packaging override the base directory and the port from the command line.
struct ServiceEnvironment {
  std::filesystem::path base_dir;  // the executable's folder unless --base-dir says otherwise
  std::string executable_name = "SvcCorvaneSiTef";
  int port = 443;
  const platform::Clock* clock = &platform::SystemClock::Instance();
  // Brazilian whatever the account the service runs as: a Windows service reads the regional
  // settings of the system's default account, often left in English where only the cashier's
  // account was set to Brazil, which would refuse every amount written "12,50".
  platform::RegionalSettings regional = platform::RegionalSettings::Brazilian();
  // Every line of the service log is also written on standard error, where a terminal or
  // systemd's journal shows it: a service in the foreground (platform::ServesFromConsole).
  bool log_to_standard_error = false;
};

// Appends one line to today's service log of `environment`'s base folder, also without a service
// object (a process that may not run the service says why there). False when it could not; the
// line still goes to standard error when `environment` says so.
bool WriteServiceLog(const ServiceEnvironment& environment, const std::string& line);

// The listener's settings as a start of the service reads them: the base folder and port of
// `environment`, [server] listen_address and allowed_origins of `config`.
ServerSettings ReadServerSettings(const ServiceEnvironment& environment,
                                  const platform::ProfileFile& config);

class TCorvaneSiTefService {
 public:
  static constexpr const char* kServiceName = "CorvaneSiTefService";
  static constexpr const char* kDisplayName = "CorvaneSiTefService";
  static constexpr const char* kApplicationTitle = "Corvane TEF Server";
  static constexpr const char* kDescription =
      "Serviço guardião do Corvane DataSnap Servidor- Mantenha este serviço iniciado.";

  // Runs ServiceCreate.
  explicit TCorvaneSiTefService(ServiceEnvironment environment);
  // Runs ServiceDestroy.
  ~TCorvaneSiTefService();
  TCorvaneSiTefService(const TCorvaneSiTefService&) = delete;
  TCorvaneSiTefService& operator=(const TCorvaneSiTefService&) = delete;

  // Control handlers, called on the service framework's thread. Each always succeeds.
  void ServiceAfterInstall();
  void ServiceStart();
  void ServiceStop();
  void ServicePause();
  void ServiceContinue();
  // Serves control requests until a stop. Pause while paused and continue while running are
  // ignored, as the service control manager never sends them.
  void ServiceExecute(platform::ControlSource& controls);

  void StartServer();
  // Harmless when no listener runs or it has already ended.
  void StopServer();

  // Appends one line to today's service log. Callable from any thread; false when the line could
  // not be written (the failure goes no further).
  bool GravaLog(const std::string& pStr);

  // Answers the browser's upgrade request on the connection and moves it to csConnected.
  void WebSocketHandshake(WebSocketConnection& AContext) { AContext.WebSocketHandshake(); }
  // The Sec-WebSocket-Accept value of a key.
  std::string GenerateSecWebSocketAccept(const std::string& SecWebSocketKey) const;

  const platform::ProfileFile& iniConfig() const { return *fIniConfig; }
  TServerThread* FServerThread() const { return fServerThread.get(); }
  TDmSitef& DmSitef() const { return *fDmSitef; }
  const ServiceEnvironment& Environment() const { return fEnvironment; }

 private:
  void ServiceCreate();
  void ServiceDestroy();
  // Deletes the logs [log] retention_days no longer keeps, now and then once a day until
  // StopLogRetention; a retention started earlier ends first.
  void StartLogRetention();
  void StopLogRetention();

  ServiceEnvironment fEnvironment;
  std::unique_ptr<platform::ProfileFile> fIniConfig;
  std::unique_ptr<TDmSitef> fDmSitef;
  std::unique_ptr<TServerThread> fServerThread;
  std::unique_ptr<LogRetention> fLogRetention;  // from ServiceStart to ServiceStop
  std::mutex fServerLogMutex;
  std::string fLastServerLogLine;  // guarded by fServerLogMutex: why a listener did not start
};

// The process's one service object, set by the process entry while the service runs.
extern TCorvaneSiTefService* CorvaneSiTefService;
