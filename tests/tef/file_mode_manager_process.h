// The stand-in TEF manager program run as a child process, for the file-exchange tests.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "file_mode_test_support.h"

extern char** environ;

// The stand-in manager program (tef_manager_sim) watching a FileModeTest's files, run as a child
// process with `script`; its journal is in the base folder's "journal" folder. Its requests and
// answers take real time: the test's sleeper sleeps for real while it runs.
class ManagerProcess {
 public:
  ManagerProcess(FileModeTest& t, const std::string& script) : t_(t) {
    WriteTextFile(t.base / "script.txt", script);
    t.sleeper.real = true;
    std::vector<std::string> words = Argumentos();
    words.insert(words.begin(), TEF_MANAGER_SIM_EXE);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~ManagerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }
  ManagerProcess(const ManagerProcess&) = delete;
  ManagerProcess& operator=(const ManagerProcess&) = delete;

  bool Started() const { return pid_ > 0; }

  // The program's arguments for `t`'s files, the script in script.txt and the journal folder.
  static std::vector<std::string> Argumentos(const FileModeTest& t) {
    return {"--req",     t.ArqReq().string(),          "--resp",   t.ArqResp().string(),
            "--sts",     t.ArqSTS().string(),          "--script", (t.base / "script.txt").string(),
            "--journal", (t.base / "journal").string()};
  }
  // "NNN HEADER ID ACTION" per request received.
  Lines Journal() const { return SplitLines(ReadTextFile(t_.base / "journal" / "journal.txt")); }
  // The whole text of the request number `numero` (1-based).
  std::string Request(int numero) const {
    return ReadTextFile(t_.base / "journal" / (ZeroPadded(numero, 3) + ".req"));
  }
  // Creates the file a held step waits for, beside the script.
  void Release(const std::string& nome) const { WriteTextFile(t_.base / nome, ""); }

 private:
  std::vector<std::string> Argumentos() const { return Argumentos(t_); }

  FileModeTest& t_;
  pid_t pid_ = -1;
};
