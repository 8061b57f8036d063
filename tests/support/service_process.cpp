/*
 * Launches the service binary as a child process for tests and collects what it leaves behind.
 * Spawn builds the command line (an optional runner first, then the service path from the
 * environment or the build) and the child's environment, points the child's streams at files, and
 * returns the pid that ServiceProcess owns. WaitForExit reaps the child once and keeps its status,
 * after which Signal and the destructor do nothing. RunServiceCommand and RunServiceCommandApart
 * run a command to its end in a temporary folder and read back its output files, and
 * ReadServiceLog joins the service's log files.
 */
#include "service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "encoding.h"
#include "temp_dir.h"

extern char** environ;

namespace {

// The pointers point into the strings of `words`, which must outlive them and stay unchanged; the
// trailing null ends the array as posix_spawn expects.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (auto& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// An unset variable and an empty one both give "", so callers treat them alike.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::filesystem::path& output_file, const std::filesystem::path& error_file) {
  std::vector<std::string> argv;
  // With a runner, the runner is the program started and the service path becomes its first
  // argument.
  if (const std::string runner = Environment("CORVANE_TEST_SERVICE_RUNNER"); !runner.empty()) {
    argv.push_back(runner);
  }
  const std::string service = Environment("CORVANE_TEST_SERVICE");
  argv.push_back(service.empty() ? CORVANE_SERVICE_EXE : service);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envp;
  // The child gets the test's whole environment, followed by the extras.
  for (char** e = environ; *e != nullptr; ++e) envp.emplace_back(*e);
  envp.insert(envp.end(), environment.begin(), environment.end());
  auto argv_pointers = Pointers(argv);
  auto envp_pointers = Pointers(envp);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With no output file, the child keeps the test's own standard output and error.
  if (!output_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (error_file.empty()) {
      // Standard error then shares the output file, because the child's descriptor 2 becomes a
      // copy of 1.
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(),
                                       O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
  }
  // The child must not inherit a blocked signal mask from a test thread.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid;
  // posix_spawnp looks argv[0] up in PATH when it has no slash, so a runner can be given by its
  // bare name.
  const int error = posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, argv_pointers.data(),
                                 envp_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The actions and attributes are already destroyed here, so a failed start leaks neither.
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

}  // namespace

ServiceProcess::ServiceProcess(const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment,
                               const std::filesystem::path& output_file,
                               const std::filesystem::path& error_file)
    : pid_(Spawn(arguments, environment, output_file, error_file)) {}

// Kills and then reaps, so no zombie stays behind.
ServiceProcess::~ServiceProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void ServiceProcess::Signal(int signal) const {
  // After the wait has reaped it, -1 would signal every process of the user.
  if (pid_ > 0) ::kill(pid_, signal);
}

void ServiceProcess::RequestStop() const { Signal(TestingTheWindowsBuild() ? SIGINT : SIGTERM); }

int ServiceProcess::WaitForExit(std::chrono::milliseconds timeout) {
  // pid_ is -1 once the child has been reaped, so a second wait returns the kept status.
  if (pid_ < 0) return exit_status_;
  int status = 0;
  // Each check uses WNOHANG, so waitpid never blocks; it returns pid_ only once the child has
  // ended and been reaped.
  const bool ended = Eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
  if (!ended) return -1;
  pid_ = -1;
  // A death by signal maps above 128: SIGKILL (9) gives 137 and SIGTERM (15) gives 143.
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exit_status_;
}

// Only CORVANE_TEST_SERVICE decides this; the runner and library variables do not.
bool TestingTheWindowsBuild() { return !Environment("CORVANE_TEST_SERVICE").empty(); }

std::filesystem::path StandInLibrary() {
  const std::string library = Environment("CORVANE_TEST_TEF_LIBRARY");
  return library.empty() ? std::filesystem::path(CORVANE_BINARY_DIR) / "dll" / "CliSiTef32I.dll"
                         : std::filesystem::path(library);
}

int RunServiceCommand(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, std::string* output) {
  TempDir dir;
  // Only one file is passed, so standard error is mixed into output.txt.
  ServiceProcess process(arguments, environment, dir / "output.txt");
  const int status = process.WaitForExit();
  if (output != nullptr) *output = ReadTextFile(dir / "output.txt");
  return status;
}

ServiceCommandRun RunServiceCommandApart(const std::vector<std::string>& arguments,
                                         const std::vector<std::string>& environment) {
  TempDir dir;
  ServiceProcess process(arguments, environment, dir / "output.txt", dir / "errors.txt");
  ServiceCommandRun run;
  run.status = process.WaitForExit();
  run.output = StreamText(ReadTextFile(dir / "output.txt"));
  run.errors = StreamText(ReadTextFile(dir / "errors.txt"));
  return run;
}

// Only for the Windows build, removes the CR of each CR LF pair: "a\r\nb\r" becomes "a\nb\r",
// because a lone or final CR is kept.
std::string StreamText(std::string written) {
  if (!TestingTheWindowsBuild()) return written;
  std::string text;
  for (size_t i = 0; i < written.size(); ++i) {
    if (written[i] != '\r' || i + 1 == written.size() || written[i + 1] != '\n') {
      text += written[i];
    }
  }
  return text;
}

std::string ReadServiceLog(const std::filesystem::path& base_dir) {
  // The service's start deletes expired logs, perhaps while a test reads: a walk that meets a
  // folder removed under it is made again.
  const auto folder = base_dir / "Log";
  std::error_code error;
  // Up to 100 walks; each starts from empty text, so a failed walk leaves nothing behind.
  for (int walk = 0; walk < 100; ++walk) {
    std::string all;
    error.clear();
    std::filesystem::recursive_directory_iterator entry(folder, error), end;
    // A missing Log folder means nothing has been logged yet, not an error.
    if (error && !std::filesystem::exists(folder)) return "";
    for (; !error && entry != end; entry.increment(error)) {
      // rfind at position 0 is a prefix test: only files whose names start with
      // "CorvaneSiTefService " count.
      if (entry->path().filename().string().rfind("CorvaneSiTefService ", 0) == 0) {
        all += ReadTextFile(entry->path());  // empty when the file has just been deleted
      }
    }
    // The Windows service writes its log in the ANSI code page.
    if (!error) return TestingTheWindowsBuild() ? platform::FromAnsi(all) : all;
  }
  // Reached only when all 100 walks failed; the error is the one from the last walk.
  throw std::filesystem::filesystem_error("cannot read the service log", folder, error);
}
