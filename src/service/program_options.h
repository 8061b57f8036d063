// The command line of SvcCorvaneSiTef: the options of a run, the commands beside serving, and the
// usage text that names them.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "service_framework.h"
#include "uCorvaneSiTefService.h"

struct ProgramOptions {
  ServiceEnvironment environment;
  std::vector<std::string> passed_on;  // our own options, repeated on the unit's ExecStart
  platform::InstallSwitches switches;  // the commands, however written ("/CHECK", "--check")
  // What follows the options: --configure's "section.key=value", --browser-policy's origins.
  std::vector<std::string> operands;
  bool help = false;  // --help, -h or /?
};

// An option the program does not know, or one it cannot take as written; what() names it.
struct ProgramOptionError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// Reads `arguments` (after the program's name, in UTF-8). The base folder is `executable_dir`
// unless --base-dir names another. Commands are written "--check" or "/CHECK" ("-check", any
// case, as the service framework's "/INSTALL"); an empty argument is nothing (an installer's empty
// property). Throws ProgramOptionError: "unknown option '-x'", "port must be 1-65535: '99999'",
// an option without its value, an operand for a command that takes none.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments,
                                   const std::filesystem::path& executable_dir);

// How to call the program, ending in a line break.
std::string UsageText();
