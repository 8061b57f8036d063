// Local time through the C library's time zone (TZ or the system's zone).
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "date_time.h"

namespace platform {

DateTimeParts ToLocalParts(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<milliseconds>(instant.time_since_epoch());
  const time_t seconds = static_cast<time_t>(floor<std::chrono::seconds>(since_epoch).count());
  tm local{};
  localtime_r(&seconds, &local);
  DateTimeParts p;
  p.year = local.tm_year + 1900;
  p.month = local.tm_mon + 1;
  p.day = local.tm_mday;
  p.hour = local.tm_hour;
  p.minute = local.tm_min;
  p.second = local.tm_sec == 60 ? 59 : local.tm_sec;
  p.millisecond = static_cast<int>(since_epoch.count() - seconds * 1000LL);
  return p;
}

std::chrono::system_clock::time_point FromLocalParts(const DateTimeParts& parts) {
  tm local{};
  local.tm_year = parts.year - 1900;
  local.tm_mon = parts.month - 1;
  local.tm_mday = parts.day;
  local.tm_hour = parts.hour;
  local.tm_min = parts.minute;
  local.tm_sec = parts.second;
  local.tm_isdst = -1;
  const time_t seconds = mktime(&local);
  return std::chrono::system_clock::from_time_t(seconds) +
         std::chrono::milliseconds(parts.millisecond);
}

long UtcOffsetSeconds(std::chrono::system_clock::time_point instant) {
  const time_t seconds = std::chrono::system_clock::to_time_t(instant);
  tm local{};
  localtime_r(&seconds, &local);
  return local.tm_gmtoff;
}

std::string TimeZoneName() {
  // The C library's own order: TZ first (":America/Sao_Paulo" names a file as well), then the
  // system's zone, which Debian also writes by name in /etc/timezone.
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
    return tz[0] == ':' ? tz + 1 : tz;
  }
  std::error_code error;
  const std::string target = std::filesystem::read_symlink("/etc/localtime", error).string();
  if (const size_t zones = target.find("zoneinfo/"); !error && zones != std::string::npos) {
    return target.substr(zones + 9);
  }
  std::ifstream in("/etc/timezone");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace platform
