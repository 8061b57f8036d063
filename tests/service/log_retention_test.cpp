/*
 * Tests the pruning of the service's old logs at three levels. LogRetentionDays reads the [log]
 * retention_days key from an ini profile. ExpiredLogs decides, from a listing alone, which files
 * and folders have expired at a given moment. LogRetention applies that decision to a real "Log"
 * folder through a file-operations object and a clock, and reports each run through a log
 * callback. The fixture builds that folder under a temporary directory with chosen write times.
 * RefusingRemovals makes chosen removals fail. TestDays stands in for both the clock and the daily
 * sleep, so the test steps the background loop one day at a time.
 */
#include "log_retention.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "disk_file_operations.h"
#include "files.h"
#include "temp_dir.h"

namespace {

using platform::TDateTime;
using Names = std::vector<std::string>;

// Noon by default keeps each date away from both ends of its day.
TDateTime Local(int year, int month, int day, int hour = 12) {
  return platform::EncodeDateTime({year, month, day, hour, 0, 0, 0});
}

// Generic UTF-8 text gives forward slashes on every platform and the raw bytes of names such as
// "Março", so expected names are written as plain "a/b" strings.
std::string Text(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

Names Texts(const std::vector<std::filesystem::path>& paths) {
  Names texts;
  for (const auto& path : paths) texts.push_back(Text(path));
  return texts;
}

// Section and key match in any case and the value is trimmed. Anything that is not a positive
// integer fitting an int gives 0, which keeps everything: zero, negative, words, trailing text,
// empty, decimal and overflow alike. So does the key under another section.
TEST(LogRetentionDays, ReadsTheKeyAndKeepsEverythingForAnythingButAPositiveInteger) {
  const struct {
    const char* configuration;  // nullptr: no file
    int days;
  } cases[] = {
      {nullptr, 0},
      {"[sitef]\r\npdv_number=3\r\n", 0},
      {"[log]\r\nretention_days=30\r\n", 30},
      {"[LOG]\nRetention_Days = 7 \n", 7},
      {"[log]\r\nretention_days=1\r\n", 1},
      {"[log]\r\nretention_days=0\r\n", 0},
      {"[log]\r\nretention_days=-5\r\n", 0},
      {"[log]\r\nretention_days=trinta\r\n", 0},
      {"[log]\r\nretention_days=30 dias\r\n", 0},
      {"[log]\r\nretention_days=\r\n", 0},
      {"[log]\r\nretention_days=2.5\r\n", 0},
      {"[log]\r\nretention_days=99999999999\r\n", 0},
      {"[sitef]\r\nretention_days=30\r\n", 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Each case has its own TempDir, so the nullptr case really finds no file.
    if (c.configuration != nullptr) WriteTextFile(dir / "SvcCorvaneSiTef.ini", c.configuration);
    EXPECT_EQ(LogRetentionDays(platform::ProfileFile(dir / "SvcCorvaneSiTef.ini")), c.days)
        << (c.configuration != nullptr ? c.configuration : "(no file)");
  }
}

// An entry under "Log"; written long ago unless said otherwise, so that its name decides.
LogEntry Entry(const std::string& path, TDateTime last_write = Local(2001, 1, 1)) {
  // A path with no '/' is taken as a top-level month folder and any other as a file inside one. A
  // nested folder therefore needs LogEntry built directly, as one case does.
  const bool folder = path.find('/') == std::string::npos;
  return {platform::Utf8Path(path), folder, last_write};
}

TEST(ExpiredLogs, DeletesOnlyTheServicesOwnLogsOlderThanTheDaysKept) {
  // Index 9 is October in a zero-based list. With this copy, the expected results treat
  // "October-2026" as the service's folder and "Outubro-2026" no longer.
  const auto brazilian = platform::RegionalSettings::Brazilian();
  auto english_october = brazilian;
  english_october.long_month_names[9] = "october";
  // On 9 December 2026, 30 days kept: 9 November and after.
  const TDateTime now = Local(2026, 12, 9, 14);
  // Aggregate initialisation lets a case stop early. Omitted members default to 30 days kept, 9
  // December 2026 at 14:00, the engine writing TEF-09-12-2026.log, and Brazilian month names.
  // Expected lists are in byte order of their text, so ExpiredLogs must return paths in that
  // order.
  const struct {
    const char* name;
    std::vector<LogEntry> entries;
    Names files;    // expected
    Names folders;  // expected
    int days = 30;
    TDateTime now = Local(2026, 12, 9, 14);
    std::string in_use = "12-2026/TEF-09-12-2026.log";
    platform::RegionalSettings settings = platform::RegionalSettings::Brazilian();
  } cases[] = {
      {"a day more than the days kept expires, the last day kept does not",
       {Entry("Novembro-2026"), Entry("Novembro-2026/CorvaneSiTefService 08-11-2026.log"),
        Entry("Novembro-2026/CorvaneSiTefService 09-11-2026.log"), Entry("11-2026"),
        Entry("11-2026/TEF-08-11-2026.log"), Entry("11-2026/TEF-09-11-2026.log")},
       {"11-2026/TEF-08-11-2026.log", "Novembro-2026/CorvaneSiTefService 08-11-2026.log"},
       {}},
      {"month folders left empty go with their logs, of both kinds",
       {Entry("Outubro-2026"), Entry("Outubro-2026/CorvaneSiTefService 01-10-2026.log"),
        Entry("Outubro-2026/CorvaneSiTefService 31-10-2026.log"), Entry("10-2026"),
        Entry("10-2026/TEF-15-10-2026.log"), Entry("Março-2025"),
        Entry("Março-2025/CorvaneSiTefService 02-03-2025.log"), Entry("03-2025"),
        Entry("03-2025/TEF-02-03-2025.log")},
       {"03-2025/TEF-02-03-2025.log", "10-2026/TEF-15-10-2026.log",
        "Março-2025/CorvaneSiTefService 02-03-2025.log",
        "Outubro-2026/CorvaneSiTefService 01-10-2026.log",
        "Outubro-2026/CorvaneSiTefService 31-10-2026.log"},
       {"03-2025", "10-2026", "Março-2025", "Outubro-2026"}},
      {"an empty month folder goes once its whole month has expired, not before",
       {Entry("Janeiro-2020"), Entry("01-2020"), Entry("Novembro-2026"), Entry("11-2026"),
        Entry("Dezembro-2026")},
       {},
       {"01-2020", "Janeiro-2020"}},
      {"a folder emptied of its expired logs stays while its month still has days kept",
       {Entry("Novembro-2026"), Entry("Novembro-2026/CorvaneSiTefService 02-11-2026.log")},
       {"Novembro-2026/CorvaneSiTefService 02-11-2026.log"},
       {}},
      {"files of other names stay, and keep their folder",
       {Entry("Outubro-2026"), Entry("Outubro-2026/CorvaneSiTefService 15-10-2026.log"),
        Entry("Outubro-2026/notas.txt"),
        Entry("Outubro-2026/CorvaneSiTefService 15-10-2026.log.bak"),
        Entry("Outubro-2026/corvanesitefservice 16-10-2026.log"),
        Entry("Outubro-2026/CorvaneSiTefService 17-10-2026.txt"),
        Entry("Outubro-2026/CorvaneSiTefService 5-10-2026.log"),
        Entry("Outubro-2026/CorvaneSiTefService 31-09-2026.log"),
        Entry("Outubro-2026/CorvaneSiTefService  18-10-2026.log"),
        Entry("Outubro-2026/Cópia de CorvaneSiTefService 19-10-2026.log"),
        Entry("Outubro-2026/TEF-20-10-2026.log"), Entry("10-2026"),
        Entry("10-2026/TEF-21-10-2026.log"), Entry("10-2026/TEF-21-10-2026.tef"),
        Entry("10-2026/CorvaneSiTefService 22-10-2026.log")},
       {"10-2026/TEF-21-10-2026.log", "Outubro-2026/CorvaneSiTefService 15-10-2026.log"},
       {}},
      {"a folder holding a folder stays",
       {Entry("Outubro-2026"), Entry("Outubro-2026/CorvaneSiTefService 15-10-2026.log"),
        LogEntry{platform::Utf8Path("Outubro-2026/antigos"), true, Local(2001, 1, 1)}},
       {"Outubro-2026/CorvaneSiTefService 15-10-2026.log"},
       {}},
      {"a log in a folder of another month, another kind or another name is not the service's",
       {Entry("Setembro-2026"), Entry("Setembro-2026/CorvaneSiTefService 15-10-2026.log"),
        Entry("09-2026"), Entry("09-2026/TEF-15-10-2026.log"), Entry("September-2026"),
        Entry("September-2026/CorvaneSiTefService 15-09-2026.log"), Entry("setembro-2026"),
        Entry("setembro-2026/CorvaneSiTefService 16-09-2026.log"), Entry("9-2026"),
        Entry("9-2026/TEF-16-09-2026.log"), Entry("Backup"), Entry("Backup/TEF-15-10-2020.log"),
        LogEntry{"CorvaneSiTefService 15-10-2020.log", false, Local(2001, 1, 1)},
        LogEntry{"Dezembro-2019", false, Local(2001, 1, 1)}},
       {},
       {}},
      {"the month names are the regional settings' ones, as the service names its folders",
       {Entry("October-2026"), Entry("October-2026/CorvaneSiTefService 15-10-2026.log"),
        Entry("Outubro-2026"), Entry("Outubro-2026/CorvaneSiTefService 16-10-2026.log")},
       {"October-2026/CorvaneSiTefService 15-10-2026.log"},
       {"October-2026"},
       30,
       now,
       "12-2026/TEF-09-12-2026.log",
       english_october},
      {"a log written within the days kept stays, whatever its name says",
       {Entry("10-2026"), Entry("10-2026/TEF-01-10-2026.log", Local(2026, 12, 8)),
        Entry("Outubro-2026"),
        Entry("Outubro-2026/CorvaneSiTefService 15-10-2026.log", Local(2026, 11, 9, 0)),
        Entry("Outubro-2026/CorvaneSiTefService 16-10-2026.log", Local(2026, 11, 8, 23))},
       {"Outubro-2026/CorvaneSiTefService 16-10-2026.log"},
       {}},
      {"the engine's log, named after the day its process started, stays with its folder",
       {Entry("03-2026"), Entry("03-2026/TEF-02-03-2026.log"), Entry("02-2026"),
        Entry("02-2026/TEF-27-02-2026.log")},
       {"02-2026/TEF-27-02-2026.log"},
       {"02-2026"},
       30,
       now,
       "03-2026/TEF-02-03-2026.log"},
      {"the engine's month folder stays while it has not written yet",
       {Entry("03-2026"), Entry("02-2026")},
       {},
       {"02-2026"},
       30,
       now,
       "03-2026/TEF-02-03-2026.log"},
      {"one day kept: today and yesterday",
       {Entry("Dezembro-2026"), Entry("Dezembro-2026/CorvaneSiTefService 07-12-2026.log"),
        Entry("Dezembro-2026/CorvaneSiTefService 08-12-2026.log"),
        Entry("Dezembro-2026/CorvaneSiTefService 09-12-2026.log"),
        Entry("Dezembro-2026/CorvaneSiTefService 10-12-2026.log")},
       {"Dezembro-2026/CorvaneSiTefService 07-12-2026.log"},
       {},
       1},
      {"a leap day is a day; the 29th of February of another year is no log",
       {Entry("Fevereiro-2024"), Entry("Fevereiro-2024/CorvaneSiTefService 29-02-2024.log"),
        Entry("Fevereiro-2023"), Entry("Fevereiro-2023/CorvaneSiTefService 29-02-2023.log")},
       {"Fevereiro-2024/CorvaneSiTefService 29-02-2024.log"},
       {"Fevereiro-2024"}},
      {"the first day of a year counts back into the year before",
       {Entry("Dezembro-2026"), Entry("Dezembro-2026/CorvaneSiTefService 01-12-2026.log"),
        Entry("Dezembro-2026/CorvaneSiTefService 02-12-2026.log"), Entry("12-2026"),
        Entry("12-2026/TEF-31-12-2026.log")},
       {"Dezembro-2026/CorvaneSiTefService 01-12-2026.log"},
       {},
       30,
       Local(2027, 1, 1, 0),
       "01-2027/TEF-01-01-2027.log"},
      {"0 days: everything is kept",
       {Entry("Janeiro-2020"), Entry("Janeiro-2020/CorvaneSiTefService 02-01-2020.log")},
       {},
       {},
       0},
      {"a negative number of days: everything is kept",
       {Entry("Janeiro-2020"), Entry("Janeiro-2020/CorvaneSiTefService 02-01-2020.log")},
       {},
       {},
       -30},
      {"more days than the calendar holds: everything is kept",
       {Entry("Janeiro-2020"), Entry("Janeiro-2020/CorvaneSiTefService 02-01-2020.log"),
        Entry("01-0001")},
       {},
       {},
       INT_MAX},
  };
  // Cutoffs traced from the cases. On 9 December with 30 days, 8 November is 31 days back and
  // goes, while 9 November stays. On 1 January 2027 the 30th day back is 2 December, so 1 December
  // goes. With one day kept, 7 December goes and 8 December stays. A write time at 9 November
  // 00:00 saves its log whatever its name, while one at 8 November 23:00 does not. Zero, negative
  // and INT_MAX days delete nothing, not even "01-0001".
  for (const auto& c : cases) {
    const LogsToDelete expired =
        ExpiredLogs(c.entries, c.now, c.days, c.settings, platform::Utf8Path(c.in_use));
    EXPECT_EQ(Texts(expired.files), c.files) << c.name;
    EXPECT_EQ(Texts(expired.folders), c.folders) << c.name;
  }
}

// Every file and folder under `folder`, as "a/b" paths, in name order.
Names Tree(const std::filesystem::path& folder) {
  Names names;
  // Directory order is unspecified, hence the sort below.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.push_back(Text(entry.path().lexically_relative(folder)));
  }
  // Byte order puts digits before capitals, so "10-2026" comes before "Antigos" and
  // "Novembro-2026".
  std::sort(names.begin(), names.end());
  return names;
}

// A base folder's "Log" with its logs, and the retention over it.
class LogRetentionTest : public ::testing::Test {
 protected:
  // A folder when `name` has no ".", otherwise a file last written at `written`.
  void Put(const std::string& name, TDateTime written = Local(2001, 1, 1)) {
    const auto path = log_ / platform::Utf8Path(name);
    // So a folder name must contain no '.'; one that did would be written as a file.
    if (name.find('.') == std::string::npos) {
      std::filesystem::create_directories(path);
      return;
    }
    WriteTextFile(path, "linha\r\n");
    // The local time is converted to UTC and then to the file clock, so the retention reads back
    // the same local date that was asked for.
    std::filesystem::last_write_time(
        path,
        std::chrono::file_clock::from_sys(platform::LocalToUtc(platform::DecodeDateTime(written))));
  }
  void Configure(const std::string& configuration) {
    WriteTextFile(dir_ / "SvcCorvaneSiTef.ini", configuration);
  }
  // in_use names the engine's log for the fixture clock's day. config points at the fixture's
  // profile, so a Configure between runs is seen by the next run. The log callback locks because,
  // after Start, runs happen on the retention's own thread while the test reads Logged.
  LogRetention::Settings Settings() {
    LogRetention::Settings settings;
    settings.log_folder = log_;
    settings.in_use = log_ / "12-2026" / "TEF-09-12-2026.log";
    settings.config = &config_;
    settings.regional = platform::RegionalSettings::Brazilian();
    settings.log = [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      logged_.push_back(line);
    };
    return settings;
  }
  Names Logged() {
    std::lock_guard lock(mutex_);
    return logged_;
  }

  // Members initialise in declaration order, so dir_ must come before log_ and config_, which are
  // built from it.
  TempDir dir_;
  const std::filesystem::path log_ = dir_ / "Log";
  platform::ProfileFile config_{dir_ / "SvcCorvaneSiTef.ini"};
  // 9 December 2026, 14:05:09 local time, the same day as in_use.
  platform::FixedClock clock_{platform::LocalToUtc({2026, 12, 9, 14, 5, 9})};
  std::mutex mutex_;
  Names logged_;  // GUARDED_BY(mutex_)
};

// With 30 days, four files expire: the two October service logs, the October TEF log and the 8
// November log. Two folders go: Outubro-2026, once emptied, and the empty Março-2026. 10-2026
// stays for its other file, and 12-2026 stays for the current month. Antigos is no month folder.
TEST_F(LogRetentionTest, DeletesWhatExpiredFromTheDiskAndLogsHowMuch) {
  Configure("[log]\r\nretention_days=30\r\n");
  for (const char* name :
       {"Outubro-2026/CorvaneSiTefService 15-10-2026.log",
        "Outubro-2026/CorvaneSiTefService 16-10-2026.log", "10-2026/TEF-15-10-2026.log",
        "10-2026/leia-me.txt", "Novembro-2026/CorvaneSiTefService 08-11-2026.log",
        "Novembro-2026/CorvaneSiTefService 10-11-2026.log", "Março-2026", "12-2026",
        "Antigos/CorvaneSiTefService 15-10-2020.log"}) {
    Put(name);
  }
  // This file lies outside log_, so its old-looking name must not get it deleted.
  WriteTextFile(dir_ / "TEF" / "TEF-15-10-2020.log", "não é um log");
  LogRetention retention(Settings(), platform::SystemFileOperations::Instance(), clock_);
  retention.DeleteExpired();
  EXPECT_EQ(Tree(log_), (Names{"10-2026", "10-2026/leia-me.txt", "12-2026", "Antigos",
                               "Antigos/CorvaneSiTefService 15-10-2020.log", "Novembro-2026",
                               "Novembro-2026/CorvaneSiTefService 10-11-2026.log"}));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "TEF" / "TEF-15-10-2020.log"));
  EXPECT_EQ(Logged(),
            Names{"Logs antigos apagados ([log] retention_days=30): 4 arquivos, 2 pastas."});

  // Nothing left to delete: nothing to say.
  retention.DeleteExpired();
  EXPECT_EQ(Logged().size(), 1u);
}

// Neither a missing key nor 0 deletes anything, and neither run logs a line, not even a count of
// zero.
TEST_F(LogRetentionTest, WithoutTheKeyNothingIsTouched) {
  Put("Outubro-2020/CorvaneSiTefService 15-10-2020.log");
  Put("Janeiro-2020");
  const Names before = Tree(log_);
  LogRetention retention(Settings(), platform::SystemFileOperations::Instance(), clock_);
  retention.DeleteExpired();
  Configure("[log]\r\nretention_days=0\r\n");
  retention.DeleteExpired();
  EXPECT_EQ(Tree(log_), before);
  EXPECT_EQ(Logged(), Names{});
}

// The disk's files, but the removal of some is refused.
class RefusingRemovals final : public DiskFileOperations {
 public:
  std::vector<std::filesystem::path> kept;

  void Remove(const std::filesystem::path& path) override {
    if (std::find(kept.begin(), kept.end(), path) == kept.end()) disk().Remove(path);
  }
};

// Two files expire and one removal is refused, so the count is 1 file. 10-2026 is emptied and
// goes. Outubro-2026 still holds the refused file and stays. Counts of one take the singular
// words.
TEST_F(LogRetentionTest, WhatCannotBeDeletedIsLoggedAndTheRestStillGoes) {
  Configure("[log]\r\nretention_days=30\r\n");
  Put("Outubro-2026/CorvaneSiTefService 15-10-2026.log");
  Put("10-2026/TEF-15-10-2026.log");
  RefusingRemovals files;
  files.kept = {log_ / "Outubro-2026" / "CorvaneSiTefService 15-10-2026.log"};
  LogRetention retention(Settings(), files, clock_);
  retention.DeleteExpired();
  EXPECT_EQ(Tree(log_), (Names{"Outubro-2026", "Outubro-2026/CorvaneSiTefService 15-10-2026.log"}));
  EXPECT_EQ(Logged(),
            (Names{"Log antigo não apagado: " + Text(files.kept[0]),
                   "Logs antigos apagados ([log] retention_days=30): 1 arquivo, 1 pasta."}));
}

TEST_F(LogRetentionTest, ALogFolderThatCannotBeReadIsLoggedAndNothingDeleted) {
  Configure("[log]\r\nretention_days=30\r\n");
  // A file where the Log folder should be makes listing fail. Only a line starting with the
  // message prefix is required, since the reason after it comes from the system. The file itself
  // must be left alone.
  WriteTextFile(log_, "um arquivo onde a pasta deveria estar");
  LogRetention retention(Settings(), platform::SystemFileOperations::Instance(), clock_);
  retention.DeleteExpired();
  const Names logged = Logged();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind("Logs antigos não apagados: Cannot list " + log_.string() + ": ", 0),
            0u)
      << logged[0];
  EXPECT_EQ(ReadTextFile(log_), "um arquivo onde a pasta deveria estar");
}

// A clock and a day's sleep that a test moves: each sleep waits until the test lets a day pass,
// which moves the clock by the time asked.
class TestDays final : public platform::Clock, public platform::StoppableSleeper {
 public:
  explicit TestDays(std::chrono::system_clock::time_point now) : now_(now) {}

  std::chrono::system_clock::time_point Now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // Each sleep is recorded and wakes any waiter in PassADay or Sleeping. It then blocks until Stop
  // or a granted pass. Using up a pass moves now_ by the duration asked, so every PassADay
  // advances the clock by exactly one sleep. Returning false after Stop is what ends the loop.
  bool SleepUnlessStopped(std::chrono::milliseconds duration) override {
    std::unique_lock lock(mutex_);
    asked_.push_back(duration);
    changed_.notify_all();
    // The predicate is checked under the lock, so a pass granted before this sleep began is not
    // lost.
    changed_.wait(lock, [&] { return stopped_ || passes_ > 0; });
    if (stopped_) return false;
    --passes_;
    now_ += duration;
    return true;
  }
  void Stop() override {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

  // Lets the sleep in progress end and returns once the sleeper sleeps again (the run it let
  // start has ended). False when it did not within a minute.
  bool PassADay() {
    std::unique_lock lock(mutex_);
    const size_t sleeps = asked_.size();
    ++passes_;
    changed_.notify_all();
    // With a predicate, wait_for returns false on timeout, so a loop that never sleeps again fails
    // the ASSERT instead of hanging.
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return asked_.size() > sleeps; });
  }
  // Returns once the first sleep has begun. False when it did not within a minute.
  bool Sleeping() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return !asked_.empty(); });
  }
  std::vector<std::chrono::milliseconds> Asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  // Mutable so that the const Now and Asked can lock it.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::system_clock::time_point now_;     // GUARDED_BY(mutex_)
  std::vector<std::chrono::milliseconds> asked_;  // GUARDED_BY(mutex_)
  int passes_ = 0;                                // GUARDED_BY(mutex_)
  bool stopped_ = false;                          // GUARDED_BY(mutex_)
};

// One day kept means today and yesterday. On 10 December the 8th goes. On 11 December, with 0
// days, nothing goes and nothing is logged. On 12 December the 9th and 10th go together, giving "2
// arquivos". Logs dated after the current day are never taken.
TEST_F(LogRetentionTest, RunsAtStartThenOnceADayReadingTheKeyEachTime) {
  Configure("[log]\r\nretention_days=1\r\n");
  for (int day = 7; day <= 11; ++day) {
    Put("Dezembro-2026/CorvaneSiTefService " + std::string(day < 10 ? "0" : "") +
        std::to_string(day) + "-12-2026.log");
  }
  TestDays days(platform::LocalToUtc({2026, 12, 9, 14, 5, 9}));
  // The same object serves as both clock and sleeper, so each granted pass moves the time the next
  // run sees.
  LogRetention retention(Settings(), platform::SystemFileOperations::Instance(), days, &days);
  // The days whose logs are left.
  const auto left = [&] {
    Names days_left;
    // "CorvaneSiTefService " is 20 characters long, so "CorvaneSiTefService 08-12-2026.log" gives
    // "08".
    for (const auto& name : Tree(log_ / "Dezembro-2026")) days_left.push_back(name.substr(20, 2));
    return days_left;
  };

  retention.Start();  // 9 December: the 7th goes before Start returns
  EXPECT_EQ(left(), (Names{"08", "09", "10", "11"}));
  ASSERT_TRUE(days.Sleeping());
  ASSERT_TRUE(days.PassADay());  // 10 December
  EXPECT_EQ(left(), (Names{"09", "10", "11"}));
  Configure("[log]\r\nretention_days=0\r\n");
  ASSERT_TRUE(days.PassADay());  // 11 December: everything kept
  EXPECT_EQ(left(), (Names{"09", "10", "11"}));
  Configure("[log]\r\nretention_days=1\r\n");
  ASSERT_TRUE(days.PassADay());  // 12 December
  EXPECT_EQ(left(), (Names{"11"}));
  retention.Stop();

  const std::chrono::milliseconds day = std::chrono::hours(24);
  // There is one sleep after Start and one after each of the three passes. Stop ends the fourth.
  EXPECT_EQ(days.Asked(), (std::vector<std::chrono::milliseconds>{day, day, day, day}));
  EXPECT_EQ(Logged(),
            (Names{"Logs antigos apagados ([log] retention_days=1): 1 arquivo, 0 pastas.",
                   "Logs antigos apagados ([log] retention_days=1): 1 arquivo, 0 pastas.",
                   "Logs antigos apagados ([log] retention_days=1): 2 arquivos, 0 pastas."}));
}

TEST_F(LogRetentionTest, StartDeletesBeforeItReturnsAndStopEndsTheDaysWait) {
  Configure("[log]\r\nretention_days=30\r\n");
  Put("Outubro-2026/CorvaneSiTefService 15-10-2026.log");
  LogRetention retention(Settings(), platform::SystemFileOperations::Instance(), clock_);
  retention.Start();
  EXPECT_EQ(Tree(log_), Names{});
  retention.Stop();  // would wait for a day's sleep that Stop does not end
  retention.Stop();  // harmless
}

}  // namespace
