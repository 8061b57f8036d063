// Local time through the Windows time zone of the machine (its daylight-saving rules included).
#include "date_time.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "wide_text.h"

namespace platform {
namespace {

// 100 ns intervals between 1601-01-01 (FILETIME's epoch) and 1970-01-01.
constexpr long long kUnixEpochAsFileTime = 116444736000000000LL;

SYSTEMTIME ToSystemTime(std::chrono::system_clock::time_point instant) {
  const long long ticks =
      std::chrono::duration_cast<std::chrono::microseconds>(instant.time_since_epoch()).count() *
          10 +
      kUnixEpochAsFileTime;
  FILETIME file_time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME system_time{};
  FileTimeToSystemTime(&file_time, &system_time);
  return system_time;
}

std::chrono::system_clock::time_point FromSystemTime(const SYSTEMTIME& system_time) {
  FILETIME file_time{};
  SystemTimeToFileTime(&system_time, &file_time);
  const long long ticks =
      (static_cast<long long>(file_time.dwHighDateTime) << 32 | file_time.dwLowDateTime) -
      kUnixEpochAsFileTime;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::microseconds(ticks / 10)));
}

SYSTEMTIME LocalOf(std::chrono::system_clock::time_point instant) {
  const SYSTEMTIME utc = ToSystemTime(instant);
  SYSTEMTIME local = utc;
  SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
  return local;
}

}  // namespace

DateTimeParts ToLocalParts(std::chrono::system_clock::time_point instant) {
  const SYSTEMTIME local = LocalOf(instant);
  DateTimeParts p;
  p.year = local.wYear;
  p.month = local.wMonth;
  p.day = local.wDay;
  p.hour = local.wHour;
  p.minute = local.wMinute;
  p.second = local.wSecond;
  p.millisecond = local.wMilliseconds;
  return p;
}

std::chrono::system_clock::time_point FromLocalParts(const DateTimeParts& parts) {
  // The instant whose local time these parts are, as LocalToUtc finds it.
  return LocalToUtc(parts);
}

long UtcOffsetSeconds(std::chrono::system_clock::time_point instant) {
  const auto whole = std::chrono::floor<std::chrono::seconds>(instant);
  const auto local = FromSystemTime(LocalOf(whole));
  return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(local - whole).count());
}

std::string TimeZoneName() {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  if (GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return "";
  // The key name is the zone's own; a zone set by hand without one still has its standard name.
  return Narrow(zone.TimeZoneKeyName[0] != L'\0' ? zone.TimeZoneKeyName : zone.StandardName);
}

}  // namespace platform
