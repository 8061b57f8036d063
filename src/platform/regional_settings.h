// Regional settings: separators and names used to read and format dates, times and numbers.
// One value is built at start-up and passed where formatting happens. The service takes the
// Brazilian ones, the shop's own, never the account's: the service's account may have others.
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
};

}  // namespace platform
