// The real SvcCorvaneSiTef running in a temporary base directory, for end-to-end tests: test
// certificates in "Certificado", optionally the stand-in TEF library in "dll" and a configuration
// file, on a free port. Stopped with SIGTERM at the end (the test fails if it does not exit 0).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "service_process.h"
#include "temp_dir.h"
#include "websocket_test_client.h"

struct RunningServiceOptions {
  bool with_library = true;              // copy the stand-in library into "dll"
  std::string configuration;             // SvcCorvaneSiTef.ini contents; none when empty
  std::vector<std::string> environment;  // extra "NAME=value" for the service process
  // The base directory's own name (UTF-8) inside the temporary folder; the temporary folder
  // itself when empty.
  std::string base_folder;
};

class RunningService {
 public:
  explicit RunningService(RunningServiceOptions options = {});
  ~RunningService();
  RunningService(const RunningService&) = delete;
  RunningService& operator=(const RunningService&) = delete;

  const std::filesystem::path& BaseDir() const { return base_; }
  int Port() const { return port_; }
  ServiceProcess& Process() { return *process_; }
  // A TLS connection that has completed the WebSocket upgrade.
  std::unique_ptr<WebSocketTestClient> Connect() const;
  // Every line of the service log written so far, all days together.
  std::string ServiceLog() const;
  // Stops the service if it still runs (SIGTERM, which must end it with 0) and starts it again on
  // the same base directory and port, with `environment` in place of the first run's extras.
  void Restart(std::vector<std::string> environment);
  // Sends `request` on a new connection and returns every reply it gets (see RepliesBeforeMarker):
  // none when the service stays silent.
  std::vector<std::string> Exchange(const std::string& request) const;

 private:
  void Start();
  void Stop();

  TempDir dir_;
  std::filesystem::path base_;
  std::vector<std::string> environment_;
  int port_ = 0;
  std::unique_ptr<ServiceProcess> process_;
};

struct ListeningService {
  std::unique_ptr<ServiceProcess> process;
  int port = 0;
};
// Starts the service with `arguments` and "--port" (`port`, or a free one when 0) and returns
// once it listens there, on another free port when a test running beside this one took the first
// before the service could bind it (the service's log in `base_dir` says). Standard output and
// error go to `output` when given. Throws std::runtime_error when the service does not start or
// does not listen.
ListeningService StartListeningService(const std::vector<std::string>& arguments,
                                       const std::filesystem::path& base_dir,
                                       const std::vector<std::string>& environment = {},
                                       const std::filesystem::path& output = {}, int port = 0);

// Starts a session on `client` with `token` and returns its identifier; throws std::runtime_error
// with the reply when the service does not create it.
std::string OpenSession(WebSocketTestClient& client, const std::string& token);

// Sends a marker (the two version queries, of the service and of the library: their replies, one
// right after the other, can come from nothing else) and returns every message `client` received
// before the marker's replies. The service answers a connection's messages in order, so a reply
// that has not come by then will not come: silence is proven, not waited for. Throws
// std::runtime_error when the marker's replies do not arrive within `timeout` (the connection
// ended, or the service never answered).
std::vector<std::string> RepliesBeforeMarker(
    WebSocketTestClient& client, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Reads text messages until none arrives for `quiet`.
std::vector<std::string> ReadReplies(
    WebSocketTestClient& client, std::chrono::milliseconds quiet = std::chrono::milliseconds(300));
