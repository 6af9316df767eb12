// Local dates and times with the moments the time zones' own rules give
// them, for testing how an entry's date and time words are read as local
// time. The expected moments come from each zone's known offsets, transition
// times and (for the right/ zones) the table of leap seconds, never from the
// C library's conversions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pellory::testing {

struct LocalMoment {
  std::string what;
  // The fields as the words hold them; they may lie outside the calendar
  // (hour 26) and are then carried over by plain arithmetic.
  int year, month, day, hour, minute, second;
  // The offset from UTC, in minutes, that the rules give this local time:
  // for a time that happens twice the earlier one's, for one that is skipped
  // the offset in force just before the skip.
  int offsetMinutes;

  std::uint16_t dosDate() const;
  std::uint16_t dosTime() const;
};

struct ZoneRules {
  std::string zone;
  bool countsLeapSeconds; // a right/ zone: its clock counts every leap second
  std::vector<LocalMoment> moments;
};

// New York, Berlin and Lord Howe in 2023 (each with its repeated and its
// skipped hour or half hour), and each again as a right/ zone, with local
// times either side of a leap second.
std::vector<ZoneRules> zoneRules();

// The moment, as the zone's system clock counts it, that the rules give.
std::int64_t ruledInstant(const LocalMoment &moment, bool countsLeapSeconds);

} // namespace pellory::testing
