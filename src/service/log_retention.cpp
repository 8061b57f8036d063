/*
 * Finds and deletes expired day logs and the month folders they leave empty, under the log folder.
 * DeleteExpired lists that folder two levels deep and turns each last-write time into a local
 * calendar value. It passes the entries to ExpiredLogs, which only decides and touches no file: a
 * file counts as a log only when its path equals the one ServiceLogRelativePath or
 * TefLogRelativePath builds for the day its name encodes. Files are deleted first, then month
 * folders, skipping any folder where a file survived. Start runs one pass, then one a day on its
 * own thread until Stop wakes and joins it.
 */
#include "log_retention.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "files.h"
#include "service_log.h"
#include "tef_log.h"

namespace {

constexpr std::chrono::hours kEveryDay{24};

// Paths compared as their UTF-8 text with "/" between names, whatever the system writes.
std::string Text(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  // Copies the UTF-8 bytes unchanged, so two paths match only when their generic text is the same
  // byte for byte.
  return std::string(text.begin(), text.end());
}

bool Digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// The day of the log file `path` (relative to "Log"): the day whose service log or TEF log has
// exactly that path. Nothing for any other file.
std::optional<platform::TDateTime> LogDay(const std::filesystem::path& path,
                                          const platform::RegionalSettings& settings) {
  // Both names end in "dd-mm-yyyy.log".
  const std::string name = Text(path.filename());
  constexpr std::string_view kEnd = ".log";
  if (name.size() < 10 + kEnd.size() || !name.ends_with(kEnd)) return std::nullopt;
  // For "TEF-09-12-2026.log" (18 characters) this takes the ten characters from index 4:
  // "09-12-2026".
  const std::string date = name.substr(name.size() - kEnd.size() - 10, 10);
  platform::TDateTime day = 0;
  // The shape is checked before any stoi, so stoi only sees digits; TryEncodeDate then rejects an
  // impossible day such as "31-02-2026".
  if (date[2] != '-' || date[5] != '-' || !Digits(date.substr(0, 2)) ||
      !Digits(date.substr(3, 2)) || !Digits(date.substr(6)) ||
      !platform::TryEncodeDate(std::stoi(date.substr(6)), std::stoi(date.substr(3, 2)),
                               std::stoi(date.substr(0, 2)), day)) {
    return std::nullopt;
  }
  const std::string text = Text(path);
  // The decoded day rebuilds both expected paths, so a right date in the wrong folder is no log:
  // "Dezembro-2026/TEF-09-12-2026.log" fails because TEF logs lie under "12-2026".
  if (text != Text(ServiceLogRelativePath(day, settings)) &&
      text != Text(TefLogRelativePath(day, settings))) {
    return std::nullopt;
  }
  return day;
}

// The last day of the month whose service-log or TEF-log folder is named `name`. Nothing for a
// folder of any other name.
std::optional<platform::TDateTime> MonthFolderEnd(const std::string& name,
                                                  const platform::RegionalSettings& settings) {
  // Both names end in "-yyyy".
  if (name.size() < 6 || name[name.size() - 5] != '-' || !Digits(name.substr(name.size() - 4))) {
    return std::nullopt;
  }
  // Only the year is read from the name; the month is found by trying all twelve, because the
  // service folder uses the month's long name from `settings`.
  const int year = std::stoi(name.substr(name.size() - 4));
  for (int month = 1; month <= 12; ++month) {
    platform::TDateTime first = 0;
    if (!platform::TryEncodeDate(year, month, 1, first)) return std::nullopt;
    if (name == Text(ServiceLogRelativePath(first, settings).parent_path()) ||
        name == Text(TefLogRelativePath(first, settings).parent_path())) {
      // Last day of the month: for February 2024, first + 29 - 1 is 29 February.
      return first + platform::DaysInMonth(year, month) - 1;
    }
  }
  return std::nullopt;
}

std::string Count(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

int LogRetentionDays(const platform::ProfileFile& config) {
  // A negative value is clamped to 0, which both ExpiredLogs and DeleteExpired take as keeping
  // everything.
  return std::max(0, config.ReadInteger("log", "retention_days", 0));
}

LogsToDelete ExpiredLogs(const std::vector<LogEntry>& entries, platform::TDateTime now,
                         int retention_days, const platform::RegionalSettings& settings,
                         const std::filesystem::path& in_use) {
  LogsToDelete expired;
  if (retention_days <= 0) return expired;
  // Days before this one have expired.
  const double first_kept = std::floor(now) - retention_days;
  const std::string in_use_file = Text(in_use);
  const std::string in_use_folder = Text(in_use.parent_path());
  // Each folder directly under "Log", and whether every entry listed under it expires.
  std::map<std::string, bool> emptied;
  for (const LogEntry& entry : entries) {
    // Counts path elements: "12-2026" is 1 and "12-2026/TEF-09-12-2026.log" is 2.
    const auto depth = std::distance(entry.path.begin(), entry.path.end());
    // try_emplace leaves a folder already marked false by a child listed before it.
    if (depth == 1 && entry.folder) emptied.try_emplace(Text(entry.path), true);
    // Plain files directly under "Log" and anything deeper never enter either list.
    if (depth != 2) continue;
    bool expires = false;
    // A subfolder at depth 2 never expires, so its month folder is kept. An infinite last write is
    // never below first_kept.
    if (!entry.folder && std::floor(entry.last_write) < first_kept &&
        Text(entry.path) != in_use_file) {
      const auto day = LogDay(entry.path, settings);
      expires = day && *day < first_kept;
    }
    if (expires) {
      expired.files.push_back(entry.path);
    } else {
      // operator[] also creates an entry for a parent not listed as a folder; that entry is false
      // and is never deleted.
      emptied[Text(entry.path.parent_path())] = false;
    }
  }
  for (const auto& [folder, empty] : emptied) {
    if (!empty || folder == in_use_folder) continue;
    // An emptied folder whose name fits neither month pattern yields nothing and stays.
    const auto end = MonthFolderEnd(folder, settings);
    // With first_kept on 1 December 2026, a November folder (ends on the 30th) expires and a
    // December one is kept.
    if (end && *end < first_kept) expired.folders.push_back(platform::Utf8Path(folder));
  }
  // Folders need no sort: the map already yields them in key order.
  std::sort(expired.files.begin(), expired.files.end(),
            [](const auto& a, const auto& b) { return Text(a) < Text(b); });
  return expired;
}

// own_sleeper_ is declared before sleeper_, so it exists when sleeper_ binds to *own_sleeper_.
LogRetention::LogRetention(Settings settings, platform::FileOperations& files,
                           const platform::Clock& clock, platform::StoppableSleeper* sleeper)
    : settings_(std::move(settings)),
      files_(files),
      clock_(clock),
      own_sleeper_(sleeper == nullptr ? std::make_unique<platform::ThreadStoppableSleeper>()
                                      : nullptr),
      sleeper_(sleeper == nullptr ? *own_sleeper_ : *sleeper) {}

// Joins the thread before members go; destroying a joinable std::thread would call std::terminate.
LogRetention::~LogRetention() { Stop(); }

void LogRetention::Start() {
  // The first pass runs before the thread exists, so Start returns only once it ends.
  DeleteExpired();
  thread_ = std::thread([this] {
    while (sleeper_.SleepUnlessStopped(kEveryDay)) DeleteExpired();
  });
}

void LogRetention::Stop() {
  sleeper_.Stop();
  if (thread_.joinable()) thread_.join();
}

void LogRetention::Log(const std::string& line) const {
  if (settings_.log) settings_.log(line);
}

void LogRetention::DeleteExpired() {
  try {
    // Read at each run, so a changed retention_days applies at the next daily run.
    const int days = LogRetentionDays(*settings_.config);
    if (days <= 0) return;
    // A last write the calendar cannot show (a file stamped far outside it) keeps its file.
    const auto local = [](std::chrono::system_clock::time_point instant) {
      try {
        return platform::ToLocalDateTime(instant);
      } catch (const std::exception&) {
        // infinity makes floor(last_write) < first_kept false, so such a file is kept.
        return std::numeric_limits<platform::TDateTime>::infinity();
      }
    };
    std::vector<LogEntry> entries;
    for (const auto& month : files_.List(settings_.log_folder)) {
      const std::filesystem::path name = month.path.filename();
      // Paths stay relative to the log folder, as ExpiredLogs expects.
      entries.push_back({name, month.folder, local(month.last_write)});
      if (!month.folder) continue;
      for (const auto& entry : files_.List(month.path)) {
        entries.push_back({name / entry.path.filename(), entry.folder, local(entry.last_write)});
      }
    }
    const LogsToDelete expired =
        ExpiredLogs(entries, platform::ToLocalDateTime(clock_.Now()), days, settings_.regional,
                    settings_.in_use.lexically_relative(settings_.log_folder));

    size_t files = 0;
    size_t folders = 0;
    std::set<std::string> kept_folders;  // a file in them could not be deleted
    for (const auto& file : expired.files) {
      const auto path = settings_.log_folder / file;
      files_.Remove(path);
      // Success is judged by whether the file is still there, not by Remove; a surviving file
      // keeps its month folder from deletion below.
      if (files_.Exists(path)) {
        Log("Log antigo não apagado: " + Text(path));
        kept_folders.insert(Text(file.parent_path()));
      } else {
        ++files;
      }
    }
    for (const auto& folder : expired.folders) {
      if (kept_folders.count(Text(folder)) > 0) continue;
      // A failure here is logged for that folder only, and the loop goes on to the next.
      try {
        files_.RemoveEmptyFolder(settings_.log_folder / folder);
        ++folders;
      } catch (const std::exception& error) {
        Log(std::string("Log antigo não apagado: ") + error.what());
      }
    }
    if (files + folders > 0) {
      // Reads, for instance, "Logs antigos apagados ([log] retention_days=30): 3 arquivos, 1
      // pasta."
      Log("Logs antigos apagados ([log] retention_days=" + std::to_string(days) + "): " +
          Count(files, "arquivo", "arquivos") + ", " + Count(folders, "pasta", "pastas") + ".");
    }
  } catch (const std::exception& error) {
    // A failure outside the per-item handling, such as a listing that throws, ends this run only;
    // the daily loop keeps going.
    Log(std::string("Logs antigos não apagados: ") + error.what());
  }
}
