/*
 * Tests how the program's arguments are read. ParseProgramOptions turns an argument list and the
 * executable's directory into environment settings (base directory, port), command switches, a
 * help flag, operands and the arguments to pass on when the service starts. It throws
 * ProgramOptionError, with a message naming the argument, for anything it cannot take. UsageText
 * must mention every command.
 */
#include "program_options.h"

#include <gtest/gtest.h>

namespace {

// absolute resolves against the current directory, the same way a relative --base-dir such as
// "loja" is expected to end up.
const std::filesystem::path kExecutableDir = std::filesystem::absolute("programa");

// Brackets keep empty arguments visible, so {"a", ""} shows as "[a][]".
std::string Shown(const std::vector<std::string>& arguments) {
  std::string shown;
  for (const std::string& argument : arguments) shown += "[" + argument + "]";
  return shown;
}

// Commands are accepted with "--", "-" or "/" and in either case, as "/CHECK" and "-check" show.
// Without options, the port is 443 and the base directory is the executable's.
TEST(ProgramOptions, ReadsOptionsAndCommandsInEitherSpelling) {
  const std::filesystem::path base = std::filesystem::absolute("loja");
  struct Case {
    std::vector<std::string> arguments;
    std::filesystem::path base_dir;
    int port;
    bool check, install, silent, configure, help;
    std::vector<std::string> operands;
  } cases[] = {
      {{}, kExecutableDir, 443, false, false, false, false, false, {}},
      {{"--base-dir", "loja", "--port", "8443"}, base, 8443, false, false, false, false, false, {}},
      {{"--check"}, kExecutableDir, 443, true, false, false, false, false, {}},
      {{"/CHECK"}, kExecutableDir, 443, true, false, false, false, false, {}},
      {{"-check", "--port", "1"}, kExecutableDir, 1, true, false, false, false, false, {}},
      {{"/check", "--base-dir", "loja"}, base, 443, true, false, false, false, false, {}},
      {{"/INSTALL", "/SILENT", "--port", "65535"},
       kExecutableDir,
       65535,
       false,
       true,
       true,
       false,
       false,
       {}},
      // An installer's property left empty is no argument.
      {{"/CONFIGURE", "sitef.pdv_number=3", ""},
       kExecutableDir,
       443,
       false,
       false,
       false,
       true,
       false,
       {"sitef.pdv_number=3"}},
      {{"--help"}, kExecutableDir, 443, false, false, false, false, true, {}},
      {{"-h"}, kExecutableDir, 443, false, false, false, false, true, {}},
      {{"/?"}, kExecutableDir, 443, false, false, false, false, true, {}},
  };
  for (const Case& c : cases) {
    const ProgramOptions options = ParseProgramOptions(c.arguments, kExecutableDir);
    const std::string shown = Shown(c.arguments);
    EXPECT_EQ(options.environment.base_dir, c.base_dir) << shown;
    EXPECT_EQ(options.environment.port, c.port) << shown;
    EXPECT_EQ(options.switches.check, c.check) << shown;
    EXPECT_EQ(options.switches.install, c.install) << shown;
    EXPECT_EQ(options.switches.silent, c.silent) << shown;
    EXPECT_EQ(options.switches.configure, c.configure) << shown;
    EXPECT_EQ(options.help, c.help) << shown;
    EXPECT_EQ(options.operands, c.operands) << shown;
  }
}

// Only the options are passed on, in the order given, with the base directory made absolute. The
// install command is not among them.
TEST(ProgramOptions, OptionsGivenAtInstallAreRepeatedWhenTheServiceStarts) {
  const ProgramOptions options =
      ParseProgramOptions({"-install", "--port", "8443", "--base-dir", "loja"}, kExecutableDir);
  EXPECT_EQ(options.passed_on,
            (std::vector<std::string>{"--port", "8443", "--base-dir",
                                      std::filesystem::absolute("loja").string()}));
}

TEST(ProgramOptions, AnOptionItCannotTakeNamesItself) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"-x"}, "unknown option '-x'"},
      {{"--check", "--verbose"}, "unknown option '--verbose'"},
      {{"/WHATEVER"}, "unknown option '/WHATEVER'"},
      {{"--port", "99999"}, "invalid option --port: port must be 1-65535: '99999'"},
      {{"--port", "0"}, "invalid option --port: port must be 1-65535: '0'"},
      {{"--port", "http"}, "invalid option --port: port must be 1-65535: 'http'"},
      {{"--port"}, "invalid option --port: its value is missing"},
      {{"--check", "--base-dir"}, "invalid option --base-dir: its value is missing"},
      {{"--check", "loja"}, "unexpected argument 'loja'"},
  };
  // A call that returns is a failure. An exception of another type escapes and fails the test as
  // well.
  for (const Case& c : cases) {
    try {
      ParseProgramOptions(c.arguments, kExecutableDir);
      ADD_FAILURE() << Shown(c.arguments) << " taken";
    } catch (const ProgramOptionError& error) {
      EXPECT_EQ(error.what(), c.message) << Shown(c.arguments);
    }
  }
}

TEST(ProgramOptions, TheUsageNamesEveryCommand) {
  const std::string usage = UsageText();
  // rfind from position 0 checks a prefix: the usage must begin with this line.
  EXPECT_EQ(usage.rfind("usage: SvcCorvaneSiTef [--base-dir DIR] [--port N]", 0), 0u) << usage;
  for (const char* command :
       {"--check", "-install", "-uninstall", "--certificate", "--distrust-certificate",
        "--configure", "--browser-policy", "--remove-browser-policy", "--help", "/CHECK"}) {
    EXPECT_NE(usage.find(command), std::string::npos) << command;
  }
  EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
