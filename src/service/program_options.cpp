/*
 * Turns the program's arguments into ProgramOptions. It collects the values of --base-dir and
 * --port, the commands as flags in InstallSwitches, the help request and plain operands. Each
 * argument is tried in turn as a value-taking option, a help spelling, a command in either
 * spelling, or an operand. Anything else beginning with '-' or '/' throws ProgramOptionError. Each
 * option taken is also appended to passed_on, with the base folder made absolute.
 */
#include "program_options.h"

#include "files.h"
#include "integers.h"

namespace {

// The option that takes the next argument as its value.
bool TakesValue(const std::string& argument) {
  // These two consume the next argument whatever it is, so "--port --check" takes "--check" as the
  // port and fails its check.
  return argument == "--base-dir" || argument == "--port";
}

// The commands' "--name" spellings; their "/NAME" and "-name" ones are the service framework's.
bool ParseLongCommand(const std::string& argument, platform::InstallSwitches& switches) {
  const struct {
    const char* name;
    // Pointer to the flag the command sets, applied through switches.*command.member.
    bool platform::InstallSwitches::*member;
  } kCommands[] = {
      {"--certificate", &platform::InstallSwitches::certificate},
      {"--distrust-certificate", &platform::InstallSwitches::distrust_certificate},
      {"--configure", &platform::InstallSwitches::configure},
      {"--browser-policy", &platform::InstallSwitches::browser_policy},
      {"--remove-browser-policy", &platform::InstallSwitches::remove_browser_policy},
      {"--check", &platform::InstallSwitches::check},
  };
  for (const auto& command : kCommands) {
    if (argument == command.name) {
      switches.*command.member = true;
      return true;
    }
  }
  return false;
}

void TakeValue(ProgramOptions& options, const std::string& option, const std::string& value) {
  if (option == "--base-dir") {
    // Made absolute against the current directory at parse time, and passed_on repeats this
    // absolute form, so a later run started elsewhere still names the same folder.
    options.environment.base_dir = std::filesystem::absolute(platform::Utf8Path(value));
    options.passed_on.insert(options.passed_on.end(),
                             {option, options.environment.base_dir.string()});
    return;
  }
  int port = 0;
  // "0", "65536" and text that is not an integer throw; "8443" passes.
  if (!platform::TryParseInteger(value, port) || port < 1 || port > 65535) {
    throw ProgramOptionError("invalid option --port: port must be 1-65535: '" + value + "'");
  }
  options.environment.port = port;
  options.passed_on.insert(options.passed_on.end(), {option, value});
}

}  // namespace

ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments,
                                   const std::filesystem::path& executable_dir) {
  ProgramOptions options;
  options.environment.base_dir = executable_dir;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Skipped before argument[0] is read below, which needs at least one character.
    if (argument.empty()) continue;  // an installer's property left empty
    if (TakesValue(argument)) {
      if (i + 1 == arguments.size()) {
        throw ProgramOptionError("invalid option " + argument + ": its value is missing");
      }
      // The pre-increment consumes the value, so the loop does not see it again.
      TakeValue(options, argument, arguments[++i]);
    } else if (argument == "--help" || argument == "-h" || argument == "/?") {
      options.help = true;
    } else if (ParseLongCommand(argument, options.switches) ||
               platform::ParseInstallSwitch(argument, options.switches)) {
      continue;
    } else if (argument[0] != '-' && argument[0] != '/') {
      options.operands.push_back(argument);
    } else {
      throw ProgramOptionError("unknown option '" + argument + "'");
    }
  }
  const auto& switches = options.switches;
  // Only --configure and --browser-policy take operands: "--check foo" throws "unexpected argument
  // 'foo'".
  if (!options.operands.empty() && !switches.configure && !switches.browser_policy) {
    throw ProgramOptionError("unexpected argument '" + options.operands.front() + "'");
  }
  return options;
}

std::string UsageText() {
  return "usage: SvcCorvaneSiTef [--base-dir DIR] [--port N]          serve until stopped\n"
         "       SvcCorvaneSiTef [--base-dir DIR] [--port N] --check  check the installation: "
         "one line\n"
         "                                     per check, OK, WARN or FAIL; exit status 1 on a "
         "FAIL\n"
         "       SvcCorvaneSiTef [--base-dir DIR] [--port N] -install [-silent]\n"
         "       SvcCorvaneSiTef -uninstall [-silent]\n"
         "       SvcCorvaneSiTef [--base-dir DIR] --certificate | --distrust-certificate\n"
         "       SvcCorvaneSiTef [--base-dir DIR] --configure [section.key=value]...\n"
         "       SvcCorvaneSiTef --browser-policy ORIGINS... | --remove-browser-policy\n"
         "       SvcCorvaneSiTef --help | -h | /?\n"
         "Every command may also be written /NAME, as on Windows: /CHECK, /INSTALL /SILENT,\n"
         "/CERTIFICATE, /DISTRUSTCERTIFICATE, /CONFIGURE, /BROWSERPOLICY, /REMOVEBROWSERPOLICY.\n";
}
