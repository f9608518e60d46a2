#include "platform/posix/PosixTimeZone.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace quorvel {
namespace {

// Points the C library at a zone for one test and puts the old one back.
class ScopedTz {
public:
    explicit ScopedTz(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTz() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(PosixTimeZoneTest, ReadsTheOffsetOfTheCLibrarysZoneInMinutes) {
    const std::pair<const char*, int> zones[] = {
        {"UTC0", 0}, {"<+0530>-5:30", 330}, {"<-0330>3:30", -210}, {"<+1245>-12:45", 765}};
    for (const auto& [zone, minutes] : zones) {
        const ScopedTz scoped(zone);
        EXPECT_EQ(TPosixTimeZone().CurrentOffsetMinutes(), minutes) << zone;
    }
}

TEST(PosixTimeZoneTest, FollowsDaylightSavingTimeAsItIsNow) {
    const ScopedTz scoped("CET-1CEST,M3.5.0,M10.5.0/3");
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    EXPECT_EQ(TPosixTimeZone().CurrentOffsetMinutes(), local.tm_isdst > 0 ? 120 : 60);
}

} // namespace
} // namespace quorvel
