// Helpers shared by the engine's tests.
#pragma once

#include <chrono>
#include <string>

#include "date_time.h"

// The instant of a local date and time.
inline std::chrono::system_clock::time_point LocalInstant(int year, int month, int day,
                                                          int hour = 12, int minute = 0) {
  platform::DateTimeParts parts;
  parts.year = year;
  parts.month = month;
  parts.day = day;
  parts.hour = hour;
  parts.minute = minute;
  return platform::FromLocalParts(parts);
}

inline platform::TDateTime DateTime(int year, int month, int day, int hour = 0, int minute = 0,
                                    int second = 0) {
  return platform::EncodeDateTime({year, month, day, hour, minute, second, 0});
}
