/*
 * Checks the date and time helpers: day counts held as doubles from 30 December 1899, their
 * encoding, decoding and validation, formatting with a set of regional names and separators, and
 * conversions between local time and UTC in the process's time zone. On POSIX systems the zone
 * tests set TZ for their span through TimeZoneScope. On Windows they depend on the machine's zone
 * and skip where it does not fit.
 */
#include "date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using platform::DateTimeParts;
using platform::EncodeDateTime;
using platform::FormatDateTime;
using platform::TDateTime;

// 1 January 1900 is 2 because 31 December 1899 is day 1. Six hours on the day before the epoch is
// -1.25, not -0.75: on negative values the time of day counts away from zero.
TEST(DateTime, EncodesDaysSince30December1899) {
  struct Case {
    DateTimeParts parts;
    TDateTime value;
  } cases[] = {
      {{1899, 12, 30}, 0.0},
      {{1900, 1, 1}, 2.0},
      {{2000, 1, 1}, 36526.0},
      {{2026, 12, 9, 12, 0, 0, 0}, 46365.5},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.parts), c.value) << c.value;
    EXPECT_EQ(platform::DecodeDateTime(c.value), c.parts) << c.value;
  }
}

TEST(DateTime, RejectsInvalidDatesAndTimes) {
  // Starts at 7 to show that each refused encoding leaves the output untouched.
  TDateTime out = 7;
  EXPECT_FALSE(platform::TryEncodeDate(2025, 2, 29, out));
  EXPECT_FALSE(platform::TryEncodeDate(2024, 2, 31, out));
  EXPECT_FALSE(platform::TryEncodeDate(2024, 13, 1, out));
  EXPECT_FALSE(platform::TryEncodeDate(0, 1, 1, out));
  EXPECT_FALSE(platform::TryEncodeTime(24, 0, 0, 0, out));
  EXPECT_FALSE(platform::TryEncodeTime(23, 60, 0, 0, out));
  EXPECT_EQ(out, 7);
  EXPECT_TRUE(platform::TryEncodeDate(2024, 2, 29, out));
  EXPECT_THROW(EncodeDateTime({2023, 2, 29}), std::invalid_argument);
}

TEST(DateTime, DecodingRoundsToTheMillisecondAndCarries) {
  // 1e-10 of a day is under a hundredth of a millisecond, so rounding reaches midnight and carries
  // through the day, the month and the year.
  const TDateTime almost_midnight = EncodeDateTime({2026, 12, 31}) + 1.0 - 1e-10;
  EXPECT_EQ(platform::DecodeDateTime(almost_midnight), (DateTimeParts{2027, 1, 1}));
  const TDateTime t = EncodeDateTime({2026, 3, 1, 13, 45, 7, 123});
  EXPECT_EQ(platform::DecodeDateTime(t), (DateTimeParts{2026, 3, 1, 13, 45, 7, 123}));
}

TEST(DateTime, FormatsWithRegionalSettings) {
  const auto br = platform::RegionalSettings::Brazilian();
  const TDateTime t = EncodeDateTime({2026, 3, 9, 8, 5, 3, 7});
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"dd/mm/yyyy hh:nn:ss", "09/03/2026 08:05:03"},
      {"d/m/yy h:n:s", "9/3/26 8:5:3"},
      {"mmmmm-yyyy", "março-2026"},
      {"mmmm mmm", "março mar"},
      {"dddd ddd", "segunda-feira seg"},
      {"hh:mm", "08:05"},  // m after an hour is minutes
      {"yyyymmddhhnnss", "20260309080503"},
      {"zzz", "007"},
      {"'dia' dd \"de\" mmmm", "dia 09 de março"},
      {"DD-MM-YYYY", "09-03-2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, t, br), c.text) << c.format;

  // A copy with other separators: '/' and ':' in a format are written as the regional separators,
  // not as themselves.
  auto us = br;
  us.date_separator = '-';
  us.time_separator = '.';
  EXPECT_EQ(FormatDateTime("dd/mm hh:nn", t, us), "09-03 08.05");
}

#ifdef _WIN32
// Windows takes the time zone from the machine's settings, not from the process
// (scripts/test-windows runs Wine in Brasília time), and applies the zone's present rules to every
// date.
bool MachineInBrasiliaTime() {
  // Compares the offset on one December date with three hours west of UTC.
  return platform::UtcOffsetSeconds(std::chrono::sys_days{std::chrono::year{2026} / 12 / 9}) ==
         -3 * 3600;
}
#else
// Runs the test body with the process in another time zone.
class TimeZoneScope {
 public:
  // Copies the old value before setenv, which may invalidate the pointer getenv returned. It then
  // calls tzset so the C library reads the zone again.
  explicit TimeZoneScope(const char* zone) {
    const char* saved = std::getenv("TZ");
    had_ = saved != nullptr;
    if (had_) saved_ = saved;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Restores the variable, or removes it if it was unset, and calls tzset again so that later
  // tests see the zone they started with.
  ~TimeZoneScope() {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string saved_;
};
#endif

TEST(DateTime, NamesTheTimeZoneLocalTimeIsReadIn) {
#ifdef _WIN32
  // The machine's zone: the name of its key in the registry.
  EXPECT_FALSE(platform::TimeZoneName().empty());
#else
  for (const char* zone : {"America/Sao_Paulo", ":America/Manaus"}) {
    TimeZoneScope scope(zone);
    // A leading colon in TZ is not part of the name reported.
    EXPECT_EQ(platform::TimeZoneName(), zone[0] == ':' ? zone + 1 : zone);
  }
#endif
}

TEST(DateTime, LocalTimesToUtcAcrossDaylightSaving) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows applies the zone's present rules, without daylight saving, to 2018";
#else
  TimeZoneScope zone("America/Sao_Paulo");  // daylight saving until 2019
#endif
  using namespace std::chrono;
  // Builds a UTC instant from calendar fields, with no zone involved.
  const auto utc = [](int y, unsigned m, unsigned d, int h, int n) {
    return sys_days{year{y} / m / d} + hours{h} + minutes{n};
  };
  const struct {
    DateTimeParts local;
    system_clock::time_point instant;
  } cases[] = {
      {{2024, 3, 5, 14, 7, 9}, utc(2024, 3, 5, 17, 7) + seconds{9}},
      {{2018, 11, 3, 23, 59, 0}, utc(2018, 11, 4, 2, 59)},  // before the gap, UTC-3
      {{2018, 11, 4, 0, 30, 0}, utc(2018, 11, 4, 3, 30)},   // in the gap: the offset before it
      {{2018, 11, 4, 1, 0, 0}, utc(2018, 11, 4, 3, 0)},     // after the gap, UTC-2
      {{2019, 2, 16, 23, 30, 0}, utc(2019, 2, 17, 1, 30)},  // the repeated hour, first time
      {{2019, 2, 17, 0, 30, 0}, utc(2019, 2, 17, 3, 30)},   // after it, UTC-3
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::LocalToUtc(c.local), c.instant)
        << c.local.year << "-" << c.local.month << "-" << c.local.day << " " << c.local.hour;
  }
}

TEST(DateTime, ConvertsInstantsToLocalTime) {
#ifdef _WIN32
  if (!MachineInBrasiliaTime()) GTEST_SKIP() << "the machine is not in Brasília time";
#else
  TimeZoneScope zone("America/Sao_Paulo");
#endif
  // 15:00:00.250 UTC is 12:00:00.250 at UTC-3, and the milliseconds survive the conversion both
  // ways.
  const auto instant = std::chrono::sys_days{std::chrono::year{2026} / 12 / 9} +
                       std::chrono::hours{15} + std::chrono::milliseconds{250};
  EXPECT_EQ(platform::ToLocalParts(instant), (DateTimeParts{2026, 12, 9, 12, 0, 0, 250}));
  EXPECT_EQ(platform::UtcOffsetSeconds(instant), -3 * 3600);
  EXPECT_EQ(platform::FromLocalParts({2026, 12, 9, 12, 0, 0, 250}), instant);
}

}  // namespace
