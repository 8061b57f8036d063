// Dates and times as the system counts them, and the clock they are read from.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "regional_settings.h"

namespace platform {

// Days since 30 December 1899; the fraction is the time of day. Local time.
using TDateTime = double;

struct DateTimeParts {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  bool operator==(const DateTimeParts&) const = default;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int minute, int second, int millisecond);

// False (and `out` untouched) when the date or time is invalid (31 February, hour 24...).
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& out);
bool TryEncodeDateTime(const DateTimeParts& parts, TDateTime& out);
// Throws std::invalid_argument for an invalid date or time.
TDateTime EncodeDateTime(const DateTimeParts& parts);
// Years 1..9999; the time is rounded to the millisecond.
DateTimeParts DecodeDateTime(TDateTime value);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

// Formats like the classic FormatDateTime: d dd ddd dddd, m mm mmm mmmm (m after h is minutes),
// yy yyyy, h hh, n nn, s ss, z zzz, "/" and ":" as the regional separators, text in single or
// double quotes copied as is. Letters are case-insensitive; anything else is copied.
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const RegionalSettings& settings);

// The source of "now". Production uses SystemClock; tests pin a moment.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point Now() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point Now() const override {
    return std::chrono::system_clock::now();
  }
  static const SystemClock& Instance();
};

// A clock that stays where a test puts it.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::chrono::system_clock::time_point now) : now_(now) {}
  std::chrono::system_clock::time_point Now() const override { return now_; }
  void Set(std::chrono::system_clock::time_point now) { now_ = now; }

 private:
  std::chrono::system_clock::time_point now_;
};

// Local time (the process's time zone) of an instant.
DateTimeParts ToLocalParts(std::chrono::system_clock::time_point instant);
TDateTime ToLocalDateTime(std::chrono::system_clock::time_point instant);
// The instant of a local date and time (a time in a DST gap is moved forward as mktime does).
std::chrono::system_clock::time_point FromLocalParts(const DateTimeParts& parts);
// The UTC instant of a local date and time. A time that no clock showed (inside a daylight-saving
// gap) is taken with the offset in force just before the gap; a time shown twice (the repeated
// hour) is taken the first time.
std::chrono::system_clock::time_point LocalToUtc(const DateTimeParts& local);
// Offset of local time from UTC at that instant, in seconds (e.g. -10800 for Brasília).
long UtcOffsetSeconds(std::chrono::system_clock::time_point instant);
// The name of the time zone local time is read in, as the system names it ("America/Sao_Paulo";
// on Windows "E. South America Standard Time"); "" when the system does not say.
std::string TimeZoneName();

}  // namespace platform
