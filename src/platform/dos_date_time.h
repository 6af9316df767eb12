// An entry's date and time as the two MS-DOS words an archive header holds.
//
//   date word: bits 15-9 the year - 1980, bits 8-5 the month (1-12),
//              bits 4-0 the day (1-31)
//   time word: bits 15-11 the hours (0-23), bits 10-5 the minutes (0-59),
//              bits 4-0 the seconds / 2 (0-29)
//
// The words are kept as read: nothing checks them against the calendar, and
// the fields below give whatever the bits hold (a month of 0 or 15, 62
// seconds). The listing shows the fields; the extraction gives the words to
// the file.
#pragma once

#include <cstdint>

namespace pellory {

struct DosDateTime {
  std::uint16_t dosDate = 0;
  std::uint16_t dosTime = 0;

  unsigned year() const { return 1980u + (dosDate >> 9); }
  unsigned month() const { return (dosDate >> 5) & 15u; }
  unsigned day() const { return dosDate & 31u; }
  unsigned hour() const { return dosTime >> 11; }
  unsigned minute() const { return (dosTime >> 5) & 63u; }
  unsigned second() const { return 2u * (dosTime & 31u); }
};

} // namespace pellory
