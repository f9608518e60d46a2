#include "app/TimedateClockSync.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using enum TSystemClockSyncState;

const std::optional<TSystemClockSync> kKernelKept = TSystemClockSync{Synchronised, 2'000};
const std::optional<TSystemClockSync> kKernelFree = TSystemClockSync{Off, 16'000'000};

struct TCase {
    std::optional<TSystemClockSync> kernel;
    std::optional<TTimedateSyncProperties> timedate;
    std::optional<TSystemClockSync> said;
};

// The service's properties where it answers; the kernel's word alone where
// it does not, or where the service leaves synchronisation to something else.
TEST(TimedateClockSyncTest, TheServicesWordTellsTheKernels) {
    for (const TCase& c : {
             TCase{kKernelFree, std::nullopt, kKernelFree},
             TCase{kKernelKept, std::nullopt, kKernelKept},
             TCase{std::nullopt, std::nullopt, std::nullopt},
             TCase{kKernelFree, TTimedateSyncProperties{false, false}, kKernelFree},
             // Another daemon keeps it: the service takes a manual setting still.
             TCase{kKernelKept, TTimedateSyncProperties{false, true}, kKernelKept},
             // On and not yet there: the state the service refuses a setting in.
             TCase{kKernelFree, TTimedateSyncProperties{true, false},
                   TSystemClockSync{OnNotYetSynchronised, std::nullopt}},
             TCase{std::nullopt, TTimedateSyncProperties{true, false},
                   TSystemClockSync{OnNotYetSynchronised, std::nullopt}},
             TCase{kKernelKept, TTimedateSyncProperties{true, true}, kKernelKept},
             // The kernel says first that synchronisation has come.
             TCase{kKernelKept, TTimedateSyncProperties{true, false}, kKernelKept},
             TCase{std::nullopt, TTimedateSyncProperties{true, true},
                   TSystemClockSync{Synchronised, std::nullopt}},
         }) {
        EXPECT_EQ(WithTimedateProperties(c.kernel, c.timedate), c.said);
    }
}

// What a PropertiesChanged signal carries replaces what was heard, property
// by property; what it only invalidates is asked for again.
TEST(TimedateClockSyncTest, TheServicesSignalUpdatesWhatWasHeard) {
    const TTimedateSyncProperties heard{false, false, true};
    EXPECT_EQ(WithChangedProperties(heard, {{QStringLiteral("NTP"), true}}),
              (TTimedateSyncProperties{true, false, true}));
    EXPECT_EQ(WithChangedProperties(heard, {{QStringLiteral("CanNTP"), false},
                                            {QStringLiteral("Timezone"), QStringLiteral("UTC")}}),
              (TTimedateSyncProperties{false, false, false}));
    // A value of the wrong type is no word on it.
    EXPECT_EQ(WithChangedProperties(heard, {{QStringLiteral("NTP"), QStringLiteral("yes")}}),
              heard);
    EXPECT_TRUE(InvalidatesSyncProperties({QStringLiteral("NTPSynchronized")}));
    EXPECT_FALSE(InvalidatesSyncProperties({QStringLiteral("TimeUSec")}));
}

TEST(TimedateClockSyncTest, GetAllGivesThePropertiesOnlyWhereTheyAreBooleans) {
    EXPECT_EQ(TimedatePropertiesFrom({{QStringLiteral("NTP"), true},
                                      {QStringLiteral("NTPSynchronized"), false},
                                      {QStringLiteral("CanNTP"), true}}),
              (TTimedateSyncProperties{true, false, true}));
    EXPECT_EQ(TimedatePropertiesFrom(
                  {{QStringLiteral("NTP"), false}, {QStringLiteral("NTPSynchronized"), false}}),
              (TTimedateSyncProperties{false, false, true}));
    EXPECT_EQ(TimedatePropertiesFrom({{QStringLiteral("NTP"), true}}), std::nullopt);
    EXPECT_EQ(TimedatePropertiesFrom(
                  {{QStringLiteral("NTP"), 1}, {QStringLiteral("NTPSynchronized"), false}}),
              std::nullopt);
}

} // namespace
} // namespace quorvel
