// Regional settings: separators and names used to format dates, times and numbers.
// One value is built at start-up and passed where formatting happens, so tests can pin the
// Brazilian settings without depending on the locales installed on the machine.
#pragma once

#include <array>
#include <string>

namespace platform {

struct RegionalSettings {
  char decimal_separator = ',';
  char thousand_separator = '.';
  char date_separator = '/';
  char time_separator = ':';
  std::array<std::string, 12> long_month_names;   // January first
  std::array<std::string, 12> short_month_names;  // January first
  std::array<std::string, 7> long_day_names;      // Sunday first
  std::array<std::string, 7> short_day_names;     // Sunday first

  // The settings of a Brazilian Portuguese Windows.
  static RegionalSettings Brazilian();
  // Built from the process locale (LC_NUMERIC, LC_TIME of the environment). A process left on the
  // "C", "C.UTF-8" or "POSIX" locale (a bare systemd service, a container) gets the Brazilian
  // settings, the shop's own.
  static RegionalSettings FromProcessLocale();
};

}  // namespace platform
