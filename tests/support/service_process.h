// Runs the real SvcCorvaneSiTef binary for end-to-end tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class ServiceProcess {
 public:
  // Starts CORVANE_SERVICE_EXE with `arguments`, with `environment` ("NAME=value") added to the
  // test's own environment. Standard output and error go to `output_file` when given.
  ServiceProcess(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment = {},
                 const std::filesystem::path& output_file = {});
  ~ServiceProcess();  // kills the process if it still runs
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Does nothing once the process has been waited for.
  void Signal(int signal) const;
  // The exit status (128 + the signal that ended it), or -1 when it has not ended within `timeout`
  // (it is then killed). Once it has ended, the same status again.
  int WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool Ended() const { return pid_ < 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int exit_status_ = -1;
};

// Runs the binary to its end and returns its exit status.
int RunServiceCommand(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {},
                      std::string* output = nullptr);

// Re-checks `condition` until it holds or `timeout` passes; for conditions only the file system
// shows (another process's log). True when it held.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Every line of the service log under `base_dir`/Log written so far, all days together.
std::string ReadServiceLog(const std::filesystem::path& base_dir);

// A TCP port on the loopback interface that nothing listens on right now.
int FreeTcpPort();
