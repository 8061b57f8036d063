/*
 * Runs the service executable as a separate process and checks what it does as a host: installing
 * and removing a systemd unit, reacting to signals, and reporting bad options or a listener that
 * cannot start. RunServiceCommand runs one command line with extra environment entries and returns
 * its exit status and output. ServiceProcess keeps a service running in a temporary base
 * directory, which the test then signals or stops before WaitForExit returns the exit code.
 * Progress is read from the service's own log files or from its captured standard error, each
 * polled with Eventually.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "service_process.h"
#include "temp_dir.h"

namespace {

// CORVANE_SYSTEMD_UNIT_DIR sends the unit into a temporary folder instead of the system one.
TEST(ServiceHostEndToEnd, InstallWritesADescribedUnitAndUninstallRemovesIt) {
  SKIP_FOR_THE_WINDOWS_BUILD(
      "Windows installs with the Service Control Manager (scripts/test-windows tests it)");
  TempDir dir;
  const auto units = dir / "units";
  const std::string unit_dir = "CORVANE_SYSTEMD_UNIT_DIR=" + units.string();
  std::string output;
  ASSERT_EQ(RunServiceCommand({"-install", "--base-dir", dir.path().string()}, {unit_dir}, &output),
            0);
  EXPECT_EQ(output, "Service installed successfully\n");
  const std::string unit = ReadTextFile(units / "CorvaneSiTefService.service");
  // The description line is matched between newlines, so it must be a whole line of the unit.
  EXPECT_NE(unit.find("\nDescription=Serviço guardião do Corvane DataSnap Servidor- Mantenha este "
                      "serviço iniciado.\n"),
            std::string::npos);
  // ExecStart must name the service executable and pass the same --base-dir given to -install.
  EXPECT_NE(unit.find(std::string("ExecStart=") + CORVANE_SERVICE_EXE + " --base-dir " +
                      dir.path().string() + "\n"),
            std::string::npos);
  // Enabling is checked as a symlink in multi-user.target.wants.
  EXPECT_TRUE(std::filesystem::is_symlink(units / "multi-user.target.wants" /
                                          "CorvaneSiTefService.service"));

  // Uninstall takes slash-style upper-case switches, and with /silent it prints nothing.
  ASSERT_EQ(RunServiceCommand({"/UNINSTALL", "/silent"}, {unit_dir}, &output), 0);
  EXPECT_EQ(output, "");
  EXPECT_FALSE(std::filesystem::exists(units / "CorvaneSiTefService.service"));
}

TEST(ServiceHostEndToEnd, SignalsPauseContinueAndStopTheService) {
  SKIP_FOR_THE_WINDOWS_BUILD(
      "Windows pauses and continues through the Service Control Manager (scripts/test-windows "
      "tests it)");
  TempDir dir;
  ServiceProcess service(
      {"--base-dir", dir.path().string(), "--port", std::to_string(FreeTcpPort())});
  // Reads every file whose name starts with "CorvaneSiTefService " in each month folder under Log,
  // and returns an empty string until Log exists.
  auto log = [&] {
    std::string all;
    if (!std::filesystem::exists(dir / "Log")) return all;
    for (const auto& month : std::filesystem::directory_iterator(dir / "Log")) {
      if (!month.is_directory()) continue;
      for (const auto& file : std::filesystem::directory_iterator(month)) {
        if (file.path().filename().string().rfind("CorvaneSiTefService ", 0) == 0) {
          all += ReadTextFile(file.path());
        }
      }
    }
    return all;
  };
  // A line counts only when it follows "] " and ends with CRLF, so a longer line with the same
  // start does not match.
  auto logged = [&](const std::string& line) {
    return Eventually([&] { return log().find("] " + line + "\r\n") != std::string::npos; });
  };
  // "inciado" is spelled as the service writes it.
  ASSERT_TRUE(logged("O serviço foi inciado."));
  // SIGUSR1 pauses, SIGUSR2 resumes and SIGTERM stops the service; each is sent only after the
  // previous line is logged.
  service.Signal(SIGUSR1);
  ASSERT_TRUE(logged("O serviço foi pausado."));
  service.Signal(SIGUSR2);
  ASSERT_TRUE(logged("O serviço foi retomado."));
  service.Signal(SIGTERM);
  ASSERT_TRUE(logged("O serviço foi parado."));
  EXPECT_EQ(service.WaitForExit(), 0);
}

TEST(ServiceHostEndToEnd, RejectsAnInvalidPort) {
  std::string output;
  // A port that is not a number ends the program with status 2.
  EXPECT_EQ(RunServiceCommand({"--port", "http"}, {}, &output), 2);
  EXPECT_NE(output.find("invalid option"), std::string::npos);
}

// A service that cannot listen (here: no certificate) runs on, as its log says, and says so also
// where people look first: on standard error, which systemd's journal keeps.
TEST(ServiceHostEndToEnd, AListenerThatCannotStartIsReportedOnStandardError) {
  SKIP_FOR_THE_WINDOWS_BUILD(
      "Windows reports it in the Application event log, which Wine only "
      "pretends to keep");
  // The fresh base directory has no certificate, so the listener fails to start; standard error is
  // captured into output.
  TempDir dir;
  const auto output = dir / "output.txt";
  ServiceProcess service(
      {"--base-dir", dir.path().string(), "--port", std::to_string(FreeTcpPort())}, {}, output);
  // The message must both say that the socket server did not start and name server_cert.pem.
  EXPECT_TRUE(Eventually([&] {
    const std::string said = std::filesystem::exists(output) ? ReadTextFile(output) : "";
    return said.find("CorvaneSiTefService: O servidor socket não iniciou; ") != std::string::npos &&
           said.find("server_cert.pem") != std::string::npos;
  })) << (std::filesystem::exists(output) ? ReadTextFile(output) : "");
  // The service kept running after the failure, so it is stopped on request and must exit with 0.
  service.RequestStop();
  EXPECT_EQ(service.WaitForExit(), 0);
}

}  // namespace
