// Other programs a test runs, and waiting for what they do.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// A program started by a test, with the test's environment; ended at the latest with the object.
class ChildProcess {
 public:
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments);
  ~ChildProcess();  // Stop()
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return started_; }
  // Waits for its end: "exit <code>", or "killed" when it was killed (KillThisProcess, SIGKILL).
  std::string Wait();
  // Ends it (SIGTERM, which it may handle; on Windows at once) and waits. Nothing once ended.
  void Stop();

 private:
  bool started_ = false;
  bool ended_ = false;
  std::string end_;
#if defined(_WIN32)
  void* process_ = nullptr;
#else
  int pid_ = -1;
#endif
};

// Ends this process at once, running no handler and flushing nothing: as a kill -9 or a power cut
// leaves the files. Its parent's ChildProcess::Wait reports "killed".
[[noreturn]] void KillThisProcess();

// The number the system knows this process by.
int ThisProcessId();

// Ends the process numbered `pid`, one the test did not start itself (SIGTERM; on Windows at
// once). Nothing when there is no such process.
void EndProcess(int pid);

// A line of /proc/<pid>/status, such as "VmHWM" (the peak resident memory, in KiB) or "Threads":
// its number, -1 when there is none (no such process, or no /proc).
long ProcessStatus(int pid, const std::string& field);
// True when this test program, and so the service built with it, runs under a sanitizer: memory
// it frees is kept aside for a while, so peak memory then says nothing of the service's own.
bool BuiltWithSanitizer();

// Re-checks `condition` until it holds or `timeout` passes; for conditions only the file system
// shows (another process's files). True when it held.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Re-checks `condition` for all of `period`; true when it held every time. For what must stay so
// (a listener that must not come up), where one look could catch a moment before a change.
bool Throughout(const std::function<bool()>& condition,
                std::chrono::milliseconds period = std::chrono::seconds(2));
