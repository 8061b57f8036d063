/*
 * Converts between calendar fields and TDateTime day counts through a proleptic Gregorian count of
 * days from 0001-01-01. Encoding adds the days before the year and the month to the day and
 * subtracts kDateDelta, so 1899-12-30 becomes 0; decoding reverses this and rounds the time of day
 * to the millisecond. FormatDateTime decodes its value once and then reads the fields for each
 * format token. LocalToUtc maps local fields to a UTC instant by probing UtcOffsetSeconds.
 */
#include "date_time.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace platform {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;
// Days from 0001-01-01 (day 1) to 1899-12-30.
constexpr int64_t kDateDelta = 693594;

// Gregorian days in the years before `year`: DaysBeforeYear(1) is 0 and DaysBeforeYear(2) is 365.
int64_t DaysBeforeYear(int year) {
  const int64_t y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400;
}

std::string Pad(int value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must be 1..12, or kDays is read out of range; IsValidDate checks the month before it
  // calls this.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int millisecond) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
         millisecond >= 0 && millisecond < 1000;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (!IsValidDate(year, month, day)) return false;
  int64_t days = DaysBeforeYear(year);
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  days += day;
  // Example: 1900-01-01 falls two days after 1899-12-30, so it encodes as 2.0.
  out = static_cast<double>(days - kDateDelta);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& out) {
  if (!IsValidTime(hour, minute, second, millisecond)) return false;
  const int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  // Example: 12:00:00.000 is 43 200 000 ms, exactly 0.5 of a day.
  out = static_cast<double>(ms) / kMsPerDay;
  return true;
}

bool TryEncodeDateTime(const DateTimeParts& p, TDateTime& out) {
  TDateTime date, time;
  if (!TryEncodeDate(p.year, p.month, p.day, date) ||
      !TryEncodeTime(p.hour, p.minute, p.second, p.millisecond, time)) {
    return false;
  }
  // Before 1899-12-30 the fraction still counts forward from midnight.
  out = date >= 0 ? date + time : date - time;
  return true;
}

TDateTime EncodeDateTime(const DateTimeParts& parts) {
  TDateTime out;
  if (!TryEncodeDateTime(parts, out)) throw std::invalid_argument("Invalid date or time");
  return out;
}

DateTimeParts DecodeDateTime(TDateTime value) {
  const double whole = std::trunc(value);
  int64_t days = static_cast<int64_t>(whole);
  // fabs makes the fraction count forward from midnight on both sides of zero, matching the
  // subtraction TryEncodeDateTime uses for negative days.
  int64_t ms = std::llround(std::fabs(value - whole) * kMsPerDay);
  if (ms >= kMsPerDay) {  // rounding carried into the next day
    // Example: 0.9999999999 rounds to 86 400 000 ms, which becomes day 1 at 00:00:00.000.
    ms -= kMsPerDay;
    days += value >= 0 ? 1 : -1;
  }
  DateTimeParts p;
  int64_t day_number = days + kDateDelta;  // 1 = 0001-01-01
  // 365.2425 is the mean Gregorian year. The estimate can be a year off, and the two loops correct
  // it by comparing against DaysBeforeYear.
  int year = static_cast<int>((day_number - 1) / 365.2425) + 1;
  while (DaysBeforeYear(year) >= day_number) --year;
  while (DaysBeforeYear(year + 1) < day_number) ++year;
  int64_t day_of_year = day_number - DaysBeforeYear(year);
  int month = 1;
  while (day_of_year > DaysInMonth(year, month)) day_of_year -= DaysInMonth(year, month++);
  p.year = year;
  p.month = month;
  p.day = static_cast<int>(day_of_year);
  p.hour = static_cast<int>(ms / 3'600'000);
  p.minute = static_cast<int>(ms / 60'000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.millisecond = static_cast<int>(ms % 1000);
  return p;
}

int DayOfWeek(TDateTime value) {
  // 1899-12-30 was a Saturday.
  const int64_t days = static_cast<int64_t>(std::floor(value));
  // In C++, % keeps the sign of the dividend, so adding 7 makes the result non-negative. Adding 6
  // moves day 0 (a Saturday) to 6, so day 0 gives 7 and day 1 gives 1 (Sunday).
  return static_cast<int>(((days % 7) + 7 + 6) % 7) + 1;
}

std::string FormatDateTime(std::string_view format, TDateTime value,
                           const RegionalSettings& settings) {
  const DateTimeParts p = DecodeDateTime(value);
  std::string out;
  bool after_hour = false;  // an "m" right after an hour is minutes
  for (size_t i = 0; i < format.size();) {
    const char c = format[i];
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A quote copies the text up to the next quote of the same kind. An unclosed quote copies the
    // rest of the format.
    if (c == '"' || c == '\'') {
      const size_t end = format.find(c, i + 1);
      const size_t stop = end == std::string_view::npos ? format.size() : end;
      out.append(format.substr(i + 1, stop - i - 1));
      i = stop == format.size() ? stop : stop + 1;
      continue;
    }
    size_t count = 1;
    // Only runs of d, m, y, h, n, s and z are grouped, ignoring case. Any other character is taken
    // alone, with count 1.
    while (i + count < format.size() &&
           std::tolower(static_cast<unsigned char>(format[i + count])) == lower &&
           std::string_view("dmyhnsz").find(lower) != std::string_view::npos) {
      ++count;
    }
    switch (lower) {
      case 'd':
        if (count <= 2) {
          out += Pad(p.day, static_cast<int>(count));
        } else if (count == 3) {
          out += settings.short_day_names[DayOfWeek(value) - 1];
        } else {
          out += settings.long_day_names[DayOfWeek(value) - 1];
        }
        break;
      case 'm':
        // Three or more m after an hour still give a month name.
        if (after_hour && count <= 2) {
          out += Pad(p.minute, static_cast<int>(count));
        } else if (count <= 2) {
          out += Pad(p.month, static_cast<int>(count));
        } else if (count == 3) {
          out += settings.short_month_names[p.month - 1];
        } else {
          out += settings.long_month_names[p.month - 1];
        }
        break;
      case 'y':
        // Two or fewer y give the last two digits (1999 becomes "99"); three or more give four
        // digits.
        out += count <= 2 ? Pad(p.year % 100, 2) : Pad(p.year, 4);
        break;
      case 'h':
        out += Pad(p.hour, count >= 2 ? 2 : 1);
        break;
      case 'n':
        out += Pad(p.minute, count >= 2 ? 2 : 1);
        break;
      case 's':
        out += Pad(p.second, count >= 2 ? 2 : 1);
        break;
      case 'z':
        out += Pad(p.millisecond, count >= 3 ? 3 : 1);
        break;
      case '/':
        out += settings.date_separator;
        break;
      case ':':
        out += settings.time_separator;
        break;
      default:
        out += c;
        break;
    }
    // An h sets after_hour and only another letter clears it. In "hh:mm" the separator keeps it
    // set, so mm is minutes; in "hh dd mm" the d clears it, so mm is the month.
    if (lower == 'h') {
      after_hour = true;
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      after_hour = false;
    }
    i += count;
  }
  return out;
}

const SystemClock& SystemClock::Instance() {
  // A function-local static is built once, on the first call, with thread-safe initialization, and
  // every caller shares it.
  static const SystemClock clock;
  return clock;
}

TDateTime ToLocalDateTime(std::chrono::system_clock::time_point instant) {
  // Goes through EncodeDateTime, so it throws std::invalid_argument when the local fields fail
  // validation.
  return EncodeDateTime(ToLocalParts(instant));
}

std::chrono::system_clock::time_point LocalToUtc(const DateTimeParts& local) {
  using namespace std::chrono;
  // The local fields read as if they were UTC; the true instant lies one offset away. Offsets
  // change at most once in a day, so the offsets a day before and a day after are the candidates.
  const system_clock::time_point as_utc = sys_days{year{local.year} / local.month / local.day} +
                                          hours{local.hour} + minutes{local.minute} +
                                          seconds{local.second} + milliseconds{local.millisecond};
  // Example: where local time jumps from UTC-3 to UTC-2 at midnight, 00:30 gives before -10800 and
  // after -7200. The instant 03:30Z has offset -7200 and 02:30Z has -10800, so neither candidate
  // matches and the fallback returns 03:30Z.
  const long before = UtcOffsetSeconds(as_utc - hours{24});
  const long after = UtcOffsetSeconds(as_utc + hours{24});
  // The earlier offset is tried first, so a repeated hour, where both candidates match, resolves
  // to its first showing.
  for (const long offset : {before, after}) {
    const auto instant = as_utc - seconds{offset};
    if (UtcOffsetSeconds(instant) == offset) return instant;
  }
  return as_utc - seconds{before};
}

}  // namespace platform
