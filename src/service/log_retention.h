// Old logs deleted: the service log's and the TEF engine's log files older than [log]
// retention_days, and the month folders that leaves empty, at the service's start and once a day
// while it runs. Nothing else is ever touched: under "Log", no file or folder of another name, no
// folder that still holds anything; outside it, nothing (configuration, certificates, TEF
// backups).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "date_time.h"
#include "file_operations.h"
#include "profile_file.h"
#include "regional_settings.h"
#include "sleeper.h"

// The days of logs kept: [log] retention_days; 0 (keep everything) when it is missing, not an
// integer or not above 0. Read at every call, as every key is.
int LogRetentionDays(const platform::ProfileFile& config);

// One entry under the "Log" folder, as the deletion decides on it.
struct LogEntry {
  // Relative to "Log": "Dezembro-2026", "12-2026/TEF-09-12-2026.log".
  std::filesystem::path path;
  bool folder = false;
  platform::TDateTime last_write = 0;  // local time
};

// What to delete, relative to "Log", each list in name order: the files, then the folders.
struct LogsToDelete {
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> folders;
};

// What of `entries` (the folders under "Log" and what each holds) has expired at `now` (local
// time) when `retention_days` days of logs are kept; nothing when that is not above 0.
//
// A file is a log when its folder and name are exactly those the service gives the log of a day:
// "<Month>-yyyy/CorvaneSiTefService dd-mm-yyyy.log" (the month's long name in `settings`) or
// "mm-yyyy/TEF-dd-mm-yyyy.log". Its age is that day's, read from its name rather than from the
// file system: the name says which day the service wrote the file for, whereas the time of the
// last write moves with a copy, a restore or an edit, and with the clock of whoever made it. The
// last write only ever keeps a file, never deletes one: the engine's log keeps the name of the day
// its process started however long it runs, so an old name may hold yesterday's lines. A log
// expires when both its day and the day of its last write come more than `retention_days` days
// before today (kept: today and the `retention_days` days before it).
//
// A month folder of either kind expires when its whole month lies before those days and every
// entry listed under it expires: a folder keeping anything is kept, whatever its age.
//
// `in_use`, the TEF engine's current log, is kept with its folder: the engine opens the file
// again at its next line, but nothing makes its month folder again.
LogsToDelete ExpiredLogs(const std::vector<LogEntry>& entries, platform::TDateTime now,
                         int retention_days, const platform::RegionalSettings& settings,
                         const std::filesystem::path& in_use);

// Deletes the expired logs of one base folder: at Start, then once a day on a thread of its own
// until Stop.
class LogRetention {
 public:
  struct Settings {
    std::filesystem::path log_folder;               // the base folder's "Log"
    std::filesystem::path in_use;                   // the TEF engine's log file (see ExpiredLogs)
    const platform::ProfileFile* config = nullptr;  // the service's configuration; never null
    platform::RegionalSettings regional;
    std::function<void(const std::string&)> log;  // the service log; may be empty
  };

  // `sleeper` waits the day between runs (null: a ThreadStoppableSleeper of its own); `clock`
  // says what "now" is at each run. Both, and `files`, must outlive this object.
  LogRetention(Settings settings, platform::FileOperations& files, const platform::Clock& clock,
               platform::StoppableSleeper* sleeper = nullptr);
  // Stop.
  ~LogRetention();
  LogRetention(const LogRetention&) = delete;
  LogRetention& operator=(const LogRetention&) = delete;

  // Deletes what has expired now, on the calling thread, through `files`. Never throws: a folder
  // that cannot be read, and each file or folder that cannot be deleted, is logged with the reason;
  // a run that deleted anything logs how much.
  void DeleteExpired();
  // DeleteExpired on the calling thread, then on a thread of its own a day later and every day
  // after that, until Stop. Called at most once.
  void Start();
  // Ends the daily runs: wakes the thread from its wait and waits for it to end (a run in progress
  // first finishes). Harmless when not started or already stopped.
  void Stop();

 private:
  void Log(const std::string& line) const;

  const Settings settings_;
  platform::FileOperations& files_;
  const platform::Clock& clock_;
  std::unique_ptr<platform::StoppableSleeper> own_sleeper_;
  platform::StoppableSleeper& sleeper_;
  std::thread thread_;
};
