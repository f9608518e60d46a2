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
             TCase{std::nullopt, TTimedateSyncProperties{true, true},
                   TSystemClockSync{Synchronised, std::nullopt}},
         }) {
        EXPECT_EQ(WithTimedateProperties(c.kernel, c.timedate), c.said);
    }
}

} // namespace
} // namespace quorvel
