// The reading of an entry's local date and time words: by the zones' own
// rules, whatever was read before, and like mktime wherever a local time
// names one moment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/local_time.h"
#include "support/run_program.h"
#include "support/test_random.h"
#include "support/zone_rules.h"

namespace pellory {
namespace {

class ZoneScope {
public:
  explicit ZoneScope(const char *zone) {
    const char *old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_)
      saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (had_)
      ::setenv("TZ", saved_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

private:
  bool had_ = false;
  std::string saved_;
};

// Each local time comes out as the zone's rules say (the earlier moment of
// a repeated one, the offset before the skip for a skipped one, the leap
// seconds counted in a right/ zone), first to last, last to first, and right
// after every other one.
TEST(LocalTime, LocalTimesFollowTheZoneRulesWhateverCameBefore) {
  for (const testing::ZoneRules &rules : testing::zoneRules()) {
    SCOPED_TRACE(rules.zone);
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / rules.zone))
        << "tools/install-deps.sh installs the time zones";
    ZoneScope scope(rules.zone.c_str());
    auto check = [&](const testing::LocalMoment &m) {
      EXPECT_EQ(localTime({m.dosDate(), m.dosTime()}),
                testing::ruledInstant(m, rules.countsLeapSeconds))
          << m.what;
    };
    for (const auto &m : rules.moments)
      check(m);
    for (auto m = rules.moments.rbegin(); m != rules.moments.rend(); ++m)
      check(*m);
    for (const auto &before : rules.moments)
      for (const auto &m : rules.moments) {
        localTime({before.dosDate(), before.dosTime()});
        check(m);
      }
  }
}

// Every pair of words, real moments and impossible ones alike (month 0 or 13,
// day 0, hour 24 to 31, minute 60 to 63, 62 seconds), in zones with and
// without summer time, comes out as mktime makes it. Local times that a
// change to summer time skips are included; those a change back makes twice
// are left out, since mktime may give either moment for them.
TEST(LocalTime, DosWordsReadAsMktimeReadsThem) {
  for (const char *zone : {"UTC", "America/New_York", "Europe/Berlin", "Australia/Lord_Howe"}) {
    if (std::string(zone) != "UTC" &&
        !std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / zone))
      continue;
    SCOPED_TRACE(zone);
    ZoneScope scope(zone);
    testing::Rng random(7);
    int differences = 0;
    for (int i = 0; i < 20000; ++i) {
      auto date = static_cast<std::uint16_t>(random.next());
      auto time = static_cast<std::uint16_t>(random.next());
      if (i % 3 == 0) // runs of nearby moments, as an archive's files often have
        time = static_cast<std::uint16_t>(time & 0xF800);
      // mktime's moment for the words, read in the same zone.
      std::time_t expected = testing::dosToUnixTime(date, time, zone);
      std::time_t got = localTime({date, time});
      if (got != expected) {
        ++differences;
        // Allowed only where the local time stands for two moments.
        std::tm a{}, b{};
        ASSERT_NE(::localtime_r(&expected, &a), nullptr);
        ASSERT_NE(::localtime_r(&got, &b), nullptr);
        EXPECT_NE(a.tm_isdst, b.tm_isdst) << "date " << date << " time " << time;
        EXPECT_EQ(std::llabs(static_cast<long long>(got - expected)) <= 3600, true);
      }
    }
    // Twice-made local times are rare: a few in a thousand at most.
    EXPECT_LT(differences, 60);
  }
}

} // namespace
} // namespace pellory
