// The command line as a person types it, and where a service in the foreground says what it does.
#include <gtest/gtest.h>

#include <sstream>

#include "program_options.h"
#include "running_service.h"
#include "service_process.h"
#include "temp_dir.h"

namespace {

TEST(CommandLine, HelpPrintsTheUsageAndSucceeds) {
  for (const char* help : {"--help", "-h", "/?"}) {
    const ServiceCommandRun run = RunServiceCommandApart({help});
    EXPECT_EQ(run.status, 0) << help;
    EXPECT_EQ(run.output, UsageText()) << help;
    EXPECT_EQ(run.errors, "") << help;
  }
}

TEST(CommandLine, AnOptionItCannotTakeIsNamedWithTheUsageAndExitStatus2) {
  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  } cases[] = {
      {{"-x"}, "unknown option '-x'"},
      {{"--base-dir", "/tmp", "/RESTART"}, "unknown option '/RESTART'"},
      {{"--port", "99999"}, "invalid option --port: port must be 1-65535: '99999'"},
      {{"--check", "--port"}, "invalid option --port: its value is missing"},
  };
  for (const Case& c : cases) {
    const ServiceCommandRun run = RunServiceCommandApart(c.arguments);
    EXPECT_EQ(run.status, 2) << c.said;
    EXPECT_EQ(run.output, "") << c.said;
    EXPECT_EQ(run.errors, "SvcCorvaneSiTef: " + c.said + "\n" + UsageText());
  }
}

// Every line of the service log also on standard error, where a terminal or systemd's journal
// shows it: here a listener that cannot start (no certificate) says why, and the service runs on.
TEST(CommandLine, AServiceInTheForegroundSaysEachLogLineOnStandardError) {
  TempDir dir;
  const auto errors = dir / "errors.txt";
  const auto base = dir / "base";
  std::filesystem::create_directories(base);
  ServiceProcess service({"--base-dir", base.string(), "--port", std::to_string(FreeTcpPort())}, {},
                         dir / "output.txt", errors);
  ASSERT_TRUE(Eventually([&] {
    return ReadTextFile(errors).find("] O serviço foi inciado.\n") != std::string::npos;
  })) << ReadTextFile(errors);
  service.RequestStop();
  EXPECT_EQ(service.WaitForExit(), 0);

  const std::string said = ReadTextFile(errors);
  EXPECT_NE(said.find("] Falha ao ativar o servidor socket: "), std::string::npos) << said;
  std::istringstream log(ReadServiceLog(base));
  int lines = 0;
  for (std::string line; std::getline(log, line); ++lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_NE(said.find(line + "\n"), std::string::npos) << line << "\n" << said;
  }
  EXPECT_GE(lines, 5);  // started, regional settings, the key, the listener's failure, stopped
  EXPECT_EQ(ReadTextFile(dir / "output.txt"), "");
}

}  // namespace
