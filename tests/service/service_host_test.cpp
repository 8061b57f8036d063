/*
 * Tests the service host: the daily log written by GravaLog, the path of the data module's TEF
 * log, the deletion of expired logs at start, and the start, pause, continue and stop life cycle.
 * Each test runs a TCorvaneSiTefService in a temporary base directory and reads the time from a
 * fixed clock. A test can move that clock between calls and then check which day and month file
 * each line reaches. Log content is compared in the system's narrow encoding, since the service
 * writes it that way.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "encoding.h"
#include "files.h"
#include "temp_dir.h"
#include "uCorvaneSiTefService.h"

namespace {

using platform::DateTimeParts;

// A service in a temporary base directory whose clock shows the given local time.
class ServiceHostTest : public ::testing::Test {
 protected:
  // The default time of 9 December 2026, 14:05:09 matches the stamp that most expectations spell
  // out.
  void SetUp() override { Build({2026, 12, 9, 14, 5, 9}); }

  // The old service is destroyed first, so it is gone before the new one uses the same base
  // directory. The clock is set before construction because the data module names its TEF log
  // after the day it is created.
  void Build(const DateTimeParts& local_now) {
    service_.reset();
    clock_.Set(platform::FromLocalParts(local_now));
    ServiceEnvironment environment;
    environment.base_dir = dir_.path();
    environment.port = 0;
    environment.clock = &clock_;
    environment.regional = platform::RegionalSettings::Brazilian();
    service_ = std::make_unique<TCorvaneSiTefService>(environment);
  }

  // The log of one day, with the month folder named from UTF-8, as the service names it.
  std::string Log(std::string_view month, const char* day) {
    // The month name goes through std::u8string so that "Março-2027" is read as UTF-8 when the
    // path is built, not in the narrow code page.
    return ReadTextFile(dir_ / "Log" / std::u8string(month.begin(), month.end()) /
                        (std::string("CorvaneSiTefService ") + day + ".log"));
  }

  TempDir dir_;
  platform::FixedClock clock_{std::chrono::system_clock::time_point{}};
  std::unique_ptr<TCorvaneSiTefService> service_;
};

TEST_F(ServiceHostTest, LogLinesCarryTheLocalTimeAndTheMessageUnchanged) {
  EXPECT_TRUE(service_->GravaLog("O serviço foi inciado."));
  EXPECT_TRUE(service_->GravaLog("   com espaços à esquerda"));
  // A message of blanks only, or an empty one, is written as a bare CRLF with no stamp. Leading
  // blanks before text and trailing blanks and tabs are kept as given.
  EXPECT_TRUE(service_->GravaLog("   "));
  EXPECT_TRUE(service_->GravaLog(""));
  EXPECT_TRUE(service_->GravaLog("fim \t"));
  // In the system's narrow encoding: the ANSI code page on Windows.
  EXPECT_EQ(Log("Dezembro-2026", "09-12-2026"),
            platform::ToSystemNarrow("[09/12/2026 14:05:09] O serviço foi inciado.\r\n"
                                     "[09/12/2026 14:05:09]    com espaços à esquerda\r\n"
                                     "\r\n"
                                     "\r\n"
                                     "[09/12/2026 14:05:09] fim \t\r\n"));
}

// One service instance opens a new file at each change of day. A change of month also opens a new
// folder: 1 January 2027 goes to Janeiro-2027, 2 March to Março-2027.
TEST_F(ServiceHostTest, ANewDayAndANewMonthGetTheirOwnFiles) {
  service_->GravaLog("a");
  clock_.Set(platform::FromLocalParts({2026, 12, 10, 0, 0, 1}));
  service_->GravaLog("b");
  clock_.Set(platform::FromLocalParts({2027, 1, 1, 23, 59, 59}));
  service_->GravaLog("c");
  clock_.Set(platform::FromLocalParts({2027, 3, 2, 8, 0, 0}));
  service_->GravaLog("d");
  EXPECT_EQ(Log("Dezembro-2026", "09-12-2026"), "[09/12/2026 14:05:09] a\r\n");
  EXPECT_EQ(Log("Dezembro-2026", "10-12-2026"), "[10/12/2026 00:00:01] b\r\n");
  EXPECT_EQ(Log("Janeiro-2027", "01-01-2027"), "[01/01/2027 23:59:59] c\r\n");
  EXPECT_EQ(Log("Março-2027", "02-03-2027"), "[02/03/2027 08:00:00] d\r\n");
}

TEST_F(ServiceHostTest, ARemovedLogFolderIsCreatedAgain) {
  service_->GravaLog("a");
  // The whole tree is removed between two writes, so the second write must create its folders
  // again.
  std::filesystem::remove_all(dir_ / "Log");
  EXPECT_TRUE(service_->GravaLog("b"));
  // Only "b" is left, because "a" was deleted with the folder.
  EXPECT_EQ(Log("Dezembro-2026", "09-12-2026"), "[09/12/2026 14:05:09] b\r\n");
}

TEST_F(ServiceHostTest, ALogThatCannotBeWrittenIsReportedAndTheServiceGoesOn) {
  // A file where the month folder should be: the folder cannot be created.
  std::filesystem::create_directories(dir_ / "Log");
  // A plain file with the month folder's name blocks the creation of that folder.
  WriteTextFile(dir_ / "Log" / "Dezembro-2026", "not a folder");
  // The failure comes back as false, not as an exception.
  EXPECT_FALSE(service_->GravaLog("lost"));
  // In January the log points to another month folder, so this write succeeds: the earlier failure
  // leaves nothing that blocks later writes.
  clock_.Set(platform::FromLocalParts({2027, 1, 5, 9, 0, 0}));
  EXPECT_TRUE(service_->GravaLog("kept"));
}

TEST_F(ServiceHostTest, MonthNamesFollowTheRegionalSettings) {
  // The fixture's service is dropped, so only the local service writes to the directory.
  service_.reset();
  ServiceEnvironment environment;
  environment.base_dir = dir_.path();
  environment.port = 0;
  environment.clock = &clock_;
  environment.regional = platform::RegionalSettings::Brazilian();
  // Index 11 is December. The folder must take its name from these settings, here "december"
  // written as "December". The '.' separator changes only the stamp inside the file.
  environment.regional.long_month_names[11] = "december";
  environment.regional.date_separator = '.';
  TCorvaneSiTefService service(environment);
  service.GravaLog("x");
  // The file name keeps its dashes, while the stamp uses the configured date separator.
  EXPECT_EQ(Log("December-2026", "09-12-2026"), "[09.12.2026 14:05:09] x\r\n");
}

TEST_F(ServiceHostTest, TheTefLogIsNamedAfterTheDayTheDataModuleWasCreated) {
  // The service is built one second before midnight, so that later clock moves cross both a day
  // and a year.
  Build({2026, 12, 9, 23, 59, 59});
  // The TEF log sits under a numeric month folder, and its file name carries the day the data
  // module was created.
  const auto expected = dir_ / "Log" / "12-2026" / "TEF-09-12-2026.log";
  EXPECT_EQ(service_->DmSitef().TefLogPath(), expected);
  // The folder already exists after construction, before anything is written.
  EXPECT_TRUE(std::filesystem::is_directory(expected.parent_path()));
  clock_.Set(platform::FromLocalParts({2027, 1, 1, 0, 0, 1}));
  // Even weeks and a year later, the path stays fixed to the day of creation.
  EXPECT_EQ(service_->DmSitef().TefLogPath(), expected);
}

// The process started in March, so its engine logs to 03-2026 (an empty folder while the engine
// has not written); the service starts again on 9 December, keeping 30 days.
TEST_F(ServiceHostTest, ItsStartDeletesExpiredLogsButNotTheEnginesCurrentOne) {
  // The service is built on 2 March 2026, so the engine's TEF folder is 03-2026.
  Build({2026, 3, 2, 8, 0, 0});
  WriteTextFile(dir_ / "SvcCorvaneSiTef.ini", "[log]\r\nretention_days=30\r\n");
  const auto february = dir_ / "Log" / platform::Utf8Path("Fevereiro-2026");
  for (const auto& file : {february / "CorvaneSiTefService 27-02-2026.log",
                           dir_ / "Log" / "02-2026" / "TEF-27-02-2026.log"}) {
    WriteTextFile(file, "linha\r\n");
    // Both files are dated 27 February, far more than 30 days before 9 December, so both count as
    // expired.
    std::filesystem::last_write_time(
        file, std::chrono::file_clock::from_sys(platform::FromLocalParts({2026, 2, 27, 18, 0, 0})));
  }
  // The clock moves to December before the start, so age is measured from 9 December.
  clock_.Set(platform::FromLocalParts({2026, 12, 9, 14, 5, 9}));
  service_->ServiceStart();
  EXPECT_FALSE(std::filesystem::exists(february));
  // Folders left empty by the deletion are removed too. That gives the counts of 2 files and 2
  // folders in the log line.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Log" / "02-2026"));
  // The engine's current folder 03-2026 is empty, but it survives because the engine still logs
  // there.
  EXPECT_TRUE(std::filesystem::is_directory(service_->DmSitef().TefLogPath().parent_path()));
  service_->ServiceStop();
  const std::string log = Log("Dezembro-2026", "09-12-2026");
  const std::string deleted = platform::ToSystemNarrow(
      "[09/12/2026 14:05:09] Logs antigos apagados ([log] retention_days=30): 2 arquivos, 2 "
      "pastas.\r\n");
  ASSERT_NE(log.find(deleted), std::string::npos) << log;
  // The cleanup runs before the listener is started.
  EXPECT_LT(log.find(deleted), log.find(platform::ToSystemNarrow("Iniciando servidor socket.")));
}

TEST_F(ServiceHostTest, LifeCycleReplacesTheListenerAndLogsEachStep) {
  // No listener exists before the first start.
  EXPECT_EQ(service_->FServerThread(), nullptr);
  service_->StopServer();  // nothing runs yet: harmless

  service_->ServiceStart();
  const TServerThread* first = service_->FServerThread();
  ASSERT_NE(first, nullptr);
  service_->ServicePause();
  service_->StopServer();  // the listener has already ended: harmless
  service_->ServiceContinue();
  const TServerThread* second = service_->FServerThread();
  ASSERT_NE(second, nullptr);
  // ServiceContinue builds a new listener object instead of reusing the one the pause ended.
  EXPECT_NE(first, second);
  service_->ServiceStop();

  const std::string log = Log("Dezembro-2026", "09-12-2026");
  const std::string stamp = "[09/12/2026 14:05:09] ";
  // Each step must be logged with the fixed stamp, including the line that reports the Brazilian
  // separators in force.
  for (const char* line :
       {"Iniciando servidor socket.", "O serviço foi inciado.",
        "Configurações regionais: separador decimal ',', de milhar '.', de data '/', de hora "
        "':'.",
        "O serviço foi pausado.", "O serviço foi retomado.", "O serviço foi parado."}) {
    EXPECT_NE(log.find(platform::ToSystemNarrow(stamp + line + "\r\n")), std::string::npos) << line;
  }
  EXPECT_LT(log.find(platform::ToSystemNarrow("O serviço foi pausado.")),
            log.find(platform::ToSystemNarrow("O serviço foi retomado.")));
}

TEST_F(ServiceHostTest, ControlRequestsInAnyOrderLeaveTheServiceSane) {
  using platform::ServiceControl;
  platform::QueuedControlSource controls;
  // Traced against the state: Continue while running is ignored, Pause pauses, a second Pause is
  // ignored, Continue resumes, another Continue is ignored, Pause pauses again, and Stop stops.
  for (auto control : {ServiceControl::Continue, ServiceControl::Pause, ServiceControl::Pause,
                       ServiceControl::Continue, ServiceControl::Continue, ServiceControl::Pause,
                       ServiceControl::Stop}) {
    controls.Push(control);
  }
  service_->ServiceStart();
  // ServiceExecute runs on its own thread, as a service framework would call it. It returns once
  // it has handled the queued Stop, so join does not block forever.
  std::thread framework([&] { service_->ServiceExecute(controls); });
  framework.join();

  // Only real transitions reach the handlers: one pause, one continue, one more pause, a stop.
  const std::string log = Log("Dezembro-2026", "09-12-2026");
  auto count = [&](const std::string& line) {
    size_t n = 0;
    const std::string narrow = platform::ToSystemNarrow(line);
    // Searching again from pos + 1 counts every occurrence, including one that starts inside the
    // previous match.
    for (size_t pos = log.find(narrow); pos != std::string::npos; pos = log.find(narrow, pos + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count("O serviço foi pausado."), 2u);
  EXPECT_EQ(count("O serviço foi retomado."), 1u);
  EXPECT_EQ(count("O serviço foi parado."), 1u);
}

}  // namespace
