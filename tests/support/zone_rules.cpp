/*
 * Builds tables of local times with their UTC offsets for three zones, and turns such a time
 * either into DOS words or into the expected system clock value. Each zone's table is filled by
 * hand, and zoneRules() copies it for the matching right/ zone. ruledInstant() then works from the
 * stored offset by integer arithmetic alone, adding leap seconds when the zone counts them.
 * Nothing here asks the system for time zone data.
 */
#include "support/zone_rules.h"

#include <algorithm>

namespace pellory::testing {

namespace {

// Days from 1970-01-01 to a day of the Gregorian calendar (month 1 to 12).
std::int64_t civilDays(std::int64_t y, int m, int d) {
  // Years are counted from March, so a leap day comes last and shifts no later month.
  y -= m <= 2;
  // Rounds down for negative years too, which keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // March to July have 153 days, and the pattern repeats: March gives 0, April (153 + 2) / 5 = 31.
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1970-01-01 gives era 4, doe 135080: 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// The first UTC day after each leap second inserted so far.
constexpr int kLeapDays[][3] = {
    {1972, 7, 1}, {1973, 1, 1}, {1974, 1, 1}, {1975, 1, 1}, {1976, 1, 1}, {1977, 1, 1},
    {1978, 1, 1}, {1979, 1, 1}, {1980, 1, 1}, {1981, 7, 1}, {1982, 7, 1}, {1983, 7, 1},
    {1985, 7, 1}, {1988, 1, 1}, {1990, 1, 1}, {1991, 1, 1}, {1992, 7, 1}, {1993, 7, 1},
    {1994, 7, 1}, {1996, 1, 1}, {1997, 7, 1}, {1999, 1, 1}, {2006, 1, 1}, {2009, 1, 1},
    {2012, 7, 1}, {2015, 7, 1}, {2017, 1, 1},
};

std::int64_t leapSecondsBefore(std::int64_t utc) {
  std::int64_t count = 0;
  // A leap second counts from the midnight after it: 9 at 1981-06-30 23:59:58 UTC, 10 two seconds
  // later.
  for (const auto &day : kLeapDays)
    count += civilDays(day[0], day[1], day[2]) * 86400 <= utc;
  return count;
}

LocalMoment at(std::string what, int y, int mo, int d, int h, int mi, int s, int offset) {
  return LocalMoment{std::move(what), y, mo, d, h, mi, s, offset};
}

std::vector<LocalMoment> newYork() {
  constexpr int est = -5 * 60, edt = -4 * 60;
  return {
      at("winter", 2023, 1, 15, 12, 0, 0, est),
      at("summer", 2023, 7, 4, 23, 59, 58, edt),
      at("before the skipped hour", 2023, 3, 12, 1, 59, 58, est),
      at("the skipped hour's start", 2023, 3, 12, 2, 0, 0, est),
      at("in the skipped hour", 2023, 3, 12, 2, 30, 0, est),
      at("after the skipped hour", 2023, 3, 12, 3, 0, 0, edt),
      at("before the repeated hour", 2023, 11, 5, 0, 59, 58, edt),
      at("the repeated hour's start", 2023, 11, 5, 1, 0, 0, edt),
      at("in the repeated hour", 2023, 11, 5, 1, 30, 0, edt),
      at("the repeated hour's end", 2023, 11, 5, 1, 59, 58, edt),
      at("after the repeated hour", 2023, 11, 5, 2, 0, 0, est),
      at("hour 26 of the day before the skip: the skipped hour", 2023, 3, 11, 26, 30, 0, est),
      at("minute 63 into the repeated hour", 2023, 11, 5, 0, 63, 0, edt),
  };
}

std::vector<LocalMoment> berlin() {
  constexpr int cet = 60, cest = 120;
  // 02:59:62 carries to 03:00:02, so it needs cet; cest would put it an hour too early.
  return {
      at("winter", 2023, 1, 15, 12, 0, 0, cet),
      at("summer", 2023, 7, 1, 12, 2, 0, cest),
      at("before the skipped hour", 2023, 3, 26, 1, 59, 58, cet),
      at("the skipped hour's start", 2023, 3, 26, 2, 0, 0, cet),
      at("in the skipped hour", 2023, 3, 26, 2, 30, 0, cet),
      at("after the skipped hour", 2023, 3, 26, 3, 0, 0, cest),
      at("before the repeated hour", 2023, 10, 29, 1, 59, 58, cest),
      at("the repeated hour's start", 2023, 10, 29, 2, 0, 0, cest),
      at("in the repeated hour", 2023, 10, 29, 2, 30, 0, cest),
      at("the repeated hour's end", 2023, 10, 29, 2, 59, 58, cest),
      at("after the repeated hour", 2023, 10, 29, 3, 0, 0, cet),
      at("62 seconds in the repeated hour's last minute: past its end", 2023, 10, 29, 2, 59, 62,
         cet),
  };
}

std::vector<LocalMoment> lordHowe() {
  // The clock shifts by only 30 minutes here, so code assuming a full hour fails.
  constexpr int standard = 10 * 60 + 30, summer = 11 * 60;
  return {
      at("winter", 2023, 7, 15, 12, 0, 0, standard),
      at("summer", 2023, 1, 15, 12, 0, 0, summer),
      at("before the repeated half hour", 2023, 4, 2, 1, 29, 58, summer),
      at("the repeated half hour's start", 2023, 4, 2, 1, 30, 0, summer),
      at("in the repeated half hour", 2023, 4, 2, 1, 45, 0, summer),
      at("after the repeated half hour", 2023, 4, 2, 2, 0, 0, standard),
      at("before the skipped half hour", 2023, 10, 1, 1, 59, 58, standard),
      at("in the skipped half hour", 2023, 10, 1, 2, 15, 0, standard),
      at("after the skipped half hour", 2023, 10, 1, 2, 30, 0, summer),
  };
}

} // namespace

std::uint16_t LocalMoment::dosDate() const {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// Seconds are stored halved, so moments need even seconds. Nothing is masked: hour must stay below
// 32, and minute and second below 64.
std::uint16_t LocalMoment::dosTime() const {
  return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

std::vector<ZoneRules> zoneRules() {
  std::vector<ZoneRules> zones = {
      {"America/New_York", false, newYork()},
      {"Europe/Berlin", false, berlin()},
      {"Australia/Lord_Howe", false, lordHowe()},
  };
  // n is fixed before the loop, since the vector grows inside it.
  for (std::size_t i = 0, n = zones.size(); i < n; ++i)
    zones.push_back({"right/" + zones[i].zone, true, zones[i].moments});
  // Either side of the leap second at the end of 30 June 1981 (UTC).
  zones[3].moments.push_back(at("before a leap second", 1981, 6, 30, 19, 59, 58, -4 * 60));
  // Two seconds later on the local clock, but three in the expected value, as the leap second lies
  // between.
  zones[3].moments.push_back(at("after a leap second", 1981, 6, 30, 20, 0, 0, -4 * 60));
  zones[4].moments.push_back(at("before a leap second", 1981, 7, 1, 1, 59, 58, 120));
  zones[4].moments.push_back(at("after a leap second", 1981, 7, 1, 2, 0, 0, 120));
  return zones;
}

std::int64_t ruledInstant(const LocalMoment &m, bool countsLeapSeconds) {
  // Months out of the calendar move the year; the rest is plain arithmetic.
  std::int64_t year = m.year + (m.month - 1) / 12;
  // Month 13 becomes January of the next year; month 0 stays 0, which civilDays takes as the
  // previous December.
  const int month = (m.month - 1) % 12 + 1;
  // Counting from the month's first day lets day 0 or hour 26 carry over.
  const std::int64_t local = (civilDays(year, month, 1) + m.day - 1) * 86400 +
                             std::int64_t{m.hour} * 3600 + m.minute * 60 + m.second;
  const std::int64_t utc = local - std::int64_t{m.offsetMinutes} * 60;
  // The leap second table is in UTC, so the offset must come off first.
  return countsLeapSeconds ? utc + leapSecondsBefore(utc) : utc;
}

} // namespace pellory::testing
