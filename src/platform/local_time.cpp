#include "platform/local_time.h"

#include <cstdint>

namespace pellory {

namespace {

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The local clock's reading at an instant as a count of seconds, by plain
// calendar arithmetic on the fields localtime gives. `leap` is set for a
// leap second (23:59:60 in a zone that counts them), which no pair of words
// names: 60 seconds are the next minute's 0.
bool wallClock(std::time_t instant, std::int64_t &wall, bool &leap) {
  std::tm fields{};
  if (::localtime_r(&instant, &fields) == nullptr)
    return false;
  wall =
      (daysFromCivil(std::int64_t{fields.tm_year} + 1900, static_cast<unsigned>(fields.tm_mon + 1),
                     static_cast<unsigned>(fields.tm_mday))) *
          86400 +
      fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
  leap = fields.tm_sec >= 60;
  return true;
}

// How far the local clock is ahead of the system's count at an instant: the
// zone's offset, less the leap seconds counted so far in a zone that counts
// them.
std::int64_t clockLead(std::int64_t instant) {
  std::int64_t wall = 0;
  bool leap = false;
  if (!wallClock(static_cast<std::time_t>(instant), wall, leap))
    return 0;
  return wall - instant;
}

// The local reading the words name, as seconds of the local clock. Fields
// that name no real moment (month 0, day 0, minute 63, 62 seconds) are
// normalised by plain arithmetic on the fields, as mktime normalises them.
std::int64_t wallSeconds(DosDateTime when) {
  std::int64_t year = when.year();
  int month = static_cast<int>(when.month()) - 1;
  if (month < 0) {
    month += 12;
    year -= 1;
  } else if (month > 11) {
    month -= 12;
    year += 1;
  }
  return (daysFromCivil(year, static_cast<unsigned>(month + 1), 1) + when.day() - 1) * 86400 +
         std::int64_t{when.hour()} * 3600 + when.minute() * 60 + when.second();
}

// The moments that read `wall` on the local clock lie within a day of it
// either way: no zone is that far from UTC. The clock's lead over the
// system's count is a step function of the moment; its steps in that reach
// (changes of the zone's offset, leap seconds) are found by bisection, and
// where the two ends agree the lead is taken as one throughout: no zone of
// the time zone database changes its offset and changes it back within two
// days, in the years 1980 to 2107 that the words can name.
constexpr std::int64_t kReach = 26 * 3600;
constexpr int kMostSteps = 8;
struct LeadPiece {
  std::int64_t from; // the first moment of this lead
  std::int64_t lead;
};

// The pieces of equal lead around `wall`, earliest first; returns how many.
int leadPieces(std::int64_t wall, LeadPiece (&pieces)[kMostSteps + 1]) {
  int count = 0;
  const std::int64_t last = wall + kReach;
  const std::int64_t lastLead = clockLead(last);
  pieces[count++] = {wall - kReach, clockLead(wall - kReach)};
  while (pieces[count - 1].lead != lastLead && count <= kMostSteps) {
    std::int64_t same = pieces[count - 1].from;
    std::int64_t other = last;
    while (other - same > 1) {
      const std::int64_t middle = same + (other - same) / 2;
      (clockLead(middle) == pieces[count - 1].lead ? same : other) = middle;
    }
    pieces[count++] = {other, clockLead(other)};
  }
  return count;
}

} // namespace

std::time_t localTime(DosDateTime when) {
  const std::int64_t wall = wallSeconds(when);
  LeadPiece pieces[kMostSteps + 1];
  const int count = leadPieces(wall, pieces);

  // The earliest moment that reads exactly `wall`: one for each lead at most.
  bool found = false;
  std::int64_t earliest = 0;
  for (int i = 0; i < count; ++i) {
    const std::int64_t moment = wall - pieces[i].lead;
    std::int64_t reading = 0;
    bool leap = false;
    if (wallClock(static_cast<std::time_t>(moment), reading, leap) && reading == wall && !leap &&
        (!found || moment < earliest)) {
      earliest = moment;
      found = true;
    }
  }
  if (found)
    return static_cast<std::time_t>(earliest);

  // No moment reads `wall`: the clocks skipped it. It is read with the lead
  // in force just before the step that jumped over it.
  for (int i = 0; i + 1 < count; ++i)
    if (wall - pieces[i].lead >= pieces[i + 1].from &&
        wall - pieces[i + 1].lead < pieces[i + 1].from)
      return static_cast<std::time_t>(wall - pieces[i].lead);
  return static_cast<std::time_t>(wall - pieces[0].lead);
}

} // namespace pellory
