#include "tef_log.h"

#include <system_error>

std::filesystem::path PrepareTefLogPath(const std::filesystem::path& base_dir,
                                        platform::TDateTime today,
                                        const platform::RegionalSettings& settings) {
  const auto log_dir = base_dir / "Log";
  const auto month_dir = log_dir / platform::FormatDateTime("mm-yyyy", today, settings);
  std::error_code ignored;
  std::filesystem::create_directory(log_dir, ignored);
  std::filesystem::create_directory(month_dir, ignored);
  return month_dir / ("TEF-" + platform::FormatDateTime("dd-mm-yyyy", today, settings) + ".log");
}
