// The POSIX platform's reading of an entry's local date and time words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

#include "platform/posix_platform.h"
#include "support/run_program.h"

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

// Every pair of words, real moments and impossible ones alike (month 0 or 13,
// day 0, hour 24 to 31, minute 60 to 63, 62 seconds), in zones with and
// without summer time, comes out as mktime makes it; the file-to-file cache
// of the zone's offset never changes a result. Local times that a change to
// summer time skips are included; those a change back makes twice are left
// out, since either moment is right for them.
TEST(PosixPlatformTime, DosWordsReadAsMktimeReadsThem) {
  for (const char *zone : {"UTC", "America/New_York", "Europe/Berlin", "Australia/Lord_Howe"}) {
    if (std::string(zone) != "UTC" &&
        !std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / zone))
      continue;
    SCOPED_TRACE(zone);
    ZoneScope scope(zone);
    PosixPlatform platform;
    std::mt19937 random(7);
    int differences = 0;
    for (int i = 0; i < 20000; ++i) {
      auto date = static_cast<std::uint16_t>(random());
      auto time = static_cast<std::uint16_t>(random());
      if (i % 3 == 0) // runs of nearby moments, as an archive's files often have
        time = static_cast<std::uint16_t>(time & 0xF800);
      // mktime's moment for the words, read in the same zone.
      std::time_t expected = testing::dosToUnixTime(date, time, zone);
      std::time_t got = platform.localTime({date, time});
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
