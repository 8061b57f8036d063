// The stand-in TEF manager program run as a child process, for the file-exchange tests.
#pragma once

#include <string>
#include <vector>

#include "file_mode_test_support.h"
#include "test_processes.h"

// The stand-in manager program (tef_manager_sim) watching a FileModeTest's files, run as a child
// process with `script`; its journal is in the base folder's "journal" folder. Its requests and
// answers take real time: the test's sleeper sleeps for real while it runs.
class ManagerProcess {
 public:
  ManagerProcess(FileModeTest& t, const std::string& script)
      : t_(t), process_(TEF_MANAGER_SIM_EXE, Preparar(t, script)) {}

  bool Started() const { return process_.Started(); }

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
  // Writes `script` and lets the test's sleeper sleep for real; answers the program's arguments.
  static std::vector<std::string> Preparar(FileModeTest& t, const std::string& script) {
    WriteTextFile(t.base / "script.txt", script);
    t.sleeper.real = true;
    return Argumentos(t);
  }

  FileModeTest& t_;
  ChildProcess process_;
};
