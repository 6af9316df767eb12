// The moment an entry's local date and time words stand for.
#pragma once

#include <ctime>

#include "platform/dos_date_time.h"

namespace pellory {

// The words read as local time in the zone TZ names: the same for the same
// words whatever was asked before. A local time that happens twice is its
// earlier moment; one that a change of the clocks skips is read with the
// offset in force just before the skip. Fields that name no real moment
// (month 0, day 0, minute 63, 62 seconds) are normalised as mktime
// normalises them.
std::time_t localTime(DosDateTime when);

} // namespace pellory
