/*
 * Checks HoldsClockRight against the effective set the kernel prints in /proc/self/status. It also
 * checks, in a forked child that has dropped CAP_SYS_TIME, that HoldsClockRight then says no.
 */
#include "platform/posix/ClockRight.h"
#include "tests/platform/posix/DropClockRight.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace quorvel {
namespace {

// CAP_SYS_TIME's bit number in the kernel's capability masks.
constexpr int kCapSysTime = 25;

// What the kernel says of this process's effective set, read another way.
bool KernelSaysHeld() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) == 0) {
            // The mask is hex after the seven-character label; for example, 0x2000000 is 1 << 25,
            // the right held.
            return ((std::stoull(line.substr(7), nullptr, 16) >> kCapSysTime) & 1) != 0;
        }
    }
    ADD_FAILURE() << "no CapEff line";
    return false;
}

TEST(ClockRightTest, SaysWhatTheKernelSays) {
    EXPECT_EQ(HoldsClockRight(), KernelSaysHeld());
}

TEST(ClockRightTest, IsGoneOnceDropped) {
    // The child exits 1 if it still sees the right and 0 if not.
    const test::TChildWithoutClockRight child =
        test::RunWithoutClockRight([] { return HoldsClockRight() ? 1 : 0; });
    ASSERT_TRUE(child.exitStatus) << "child ended by signal " << child.endingSignal;
    if (child.DropImpossibleHere()) {
        GTEST_SKIP() << "this process can neither drop CAP_SYS_TIME nor make a user namespace";
    }
    EXPECT_EQ(*child.exitStatus, 0);
}

} // namespace
} // namespace quorvel
