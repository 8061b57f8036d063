#include "test_processes.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "command_line.h"
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>

#if defined(_WIN32)

namespace {

// The exit code a killed process reports: the one a shell shows for SIGKILL.
constexpr DWORD kKilledExitCode = 137;

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments) {
  std::wstring command_line = platform::CommandLine(program, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                     CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    started_ = true;
  }
}

std::string ChildProcess::Wait() {
  if (!started_ || ended_) return end_;
  WaitForSingleObject(process_, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  CloseHandle(process_);
  ended_ = true;
  end_ = code == kKilledExitCode ? "killed" : "exit " + std::to_string(code);
  return end_;
}

void ChildProcess::Stop() {
  if (started_ && !ended_) TerminateProcess(process_, 1);
  Wait();
}

void KillThisProcess() {
  TerminateProcess(GetCurrentProcess(), kKilledExitCode);
  std::abort();  // not reached
}

int ThisProcessId() { return static_cast<int>(GetCurrentProcessId()); }

void EndProcess(int pid) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return;
  TerminateProcess(process, 1);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

#else

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments) {
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
    pid_ = pid;
    started_ = true;
  }
}

std::string ChildProcess::Wait() {
  if (!started_ || ended_) return end_;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  ended_ = true;
  if (WIFSIGNALED(status)) {
    end_ = WTERMSIG(status) == SIGKILL ? "killed" : "signal " + std::to_string(WTERMSIG(status));
  } else {
    end_ = "exit " + std::to_string(WEXITSTATUS(status));
  }
  return end_;
}

void ChildProcess::Stop() {
  if (started_ && !ended_) kill(pid_, SIGTERM);
  Wait();
}

void KillThisProcess() {
  raise(SIGKILL);
  std::abort();  // not reached
}

int ThisProcessId() { return static_cast<int>(getpid()); }

void EndProcess(int pid) { kill(pid, SIGTERM); }

#endif

ChildProcess::~ChildProcess() { Stop(); }

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool Throughout(const std::function<bool()>& condition, std::chrono::milliseconds period) {
  const auto deadline = std::chrono::steady_clock::now() + period;
  for (;;) {
    if (!condition()) return false;
    if (std::chrono::steady_clock::now() >= deadline) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

long ProcessStatus(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = field + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

bool BuiltWithSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}
