/*
 * Builds the path of the TEF engine's log for one day and creates its folders; PrepareTefLogPath
 * places TefLogRelativePath's month folder and file name under "<base>/Log".
 */
#include "tef_log.h"

#include <system_error>

std::filesystem::path TefLogRelativePath(platform::TDateTime day,
                                         const platform::RegionalSettings& settings) {
  return std::filesystem::path(platform::FormatDateTime("mm-yyyy", day, settings)) /
         ("TEF-" + platform::FormatDateTime("dd-mm-yyyy", day, settings) + ".log");
}

std::filesystem::path PrepareTefLogPath(const std::filesystem::path& base_dir,
                                        platform::TDateTime today,
                                        const platform::RegionalSettings& settings) {
  const auto log_dir = base_dir / "Log";
  const auto file = log_dir / TefLogRelativePath(today, settings);
  // With the error_code overload, create_directory does not throw, and an existing folder is not
  // an error.
  std::error_code ignored;
  std::filesystem::create_directory(log_dir, ignored);
  // Must follow the "Log" folder's creation, since create_directory makes only the last level.
  std::filesystem::create_directory(file.parent_path(), ignored);
  return file;
}
