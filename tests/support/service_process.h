// Runs the real SvcCorvaneSiTef binary for end-to-end tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "test_processes.h"
#include "test_sockets.h"

class ServiceProcess {
 public:
  // Starts CORVANE_SERVICE_EXE with `arguments`, with `environment` ("NAME=value") added to the
  // test's own environment. Standard output and error go to `output_file` when given; standard
  // error to `error_file` instead when that is given too.
  ServiceProcess(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment = {},
                 const std::filesystem::path& output_file = {},
                 const std::filesystem::path& error_file = {});
  ~ServiceProcess();  // kills the process if it still runs
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Does nothing once the process has been waited for.
  void Signal(int signal) const;
  // Asks the service to stop as its system does: SIGTERM, or Ctrl+C (SIGINT, which Wine turns into
  // a console control event) for the Windows build.
  void RequestStop() const;
  // The exit status (128 + the signal that ended it), or -1 when it has not ended within `timeout`
  // (it is then killed). Once it has ended, the same status again.
  int WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool Ended() const { return pid_ < 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int exit_status_ = -1;
};

// The end-to-end tests drive the service built beside them, or the Windows build under Wine when
// scripts/test-windows names it: CORVANE_TEST_SERVICE (the .exe), CORVANE_TEST_SERVICE_RUNNER
// (wine) and CORVANE_TEST_TEF_LIBRARY (the 32-bit stand-in DLL).
bool TestingTheWindowsBuild();
// For a test of what only the Linux build has (signals, systemd, lp, LD_PRELOAD, strace).
#define SKIP_FOR_THE_WINDOWS_BUILD(why) \
  if (TestingTheWindowsBuild()) GTEST_SKIP() << "not in the Windows build: " << why
// The stand-in TEF library the service under test loads.
std::filesystem::path StandInLibrary();

// Runs the binary to its end and returns its exit status.
int RunServiceCommand(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {},
                      std::string* output = nullptr);

// What a run of the binary to its end printed on each stream, and its exit status.
struct ServiceCommandRun {
  int status = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
};
ServiceCommandRun RunServiceCommandApart(const std::vector<std::string>& arguments,
                                         const std::vector<std::string>& environment = {});

// Every line of the service log under `base_dir`/Log written so far, all days together.
std::string ReadServiceLog(const std::filesystem::path& base_dir);
