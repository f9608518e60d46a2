#include "app/TimedateClockSetter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quorvel {
namespace {

struct TAnswerCase {
    const char* name;
    std::string errorName;
    TClockSetResult result;
};

void PrintTo(const TAnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class TimedateOutcomeTest : public ::testing::TestWithParam<TAnswerCase> {};

TEST_P(TimedateOutcomeTest, EachAnswerOfTheServiceHasItsMeaning) {
    const TClockSetOutcome outcome = TimedateOutcome(GetParam().errorName);
    EXPECT_EQ(outcome.result, GetParam().result);
    // The service's own word goes with every failure.
    EXPECT_EQ(outcome.detail, GetParam().errorName);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TimedateOutcomeTest,
    ::testing::Values(
        TAnswerCase{"Success", "", TClockSetResult::Set},
        TAnswerCase{"AutomaticTimeSyncEnabled",
                    "org.freedesktop.timedate1.AutomaticTimeSyncEnabled",
                    TClockSetResult::SystemSynchronises},
        TAnswerCase{"AccessDenied", "org.freedesktop.DBus.Error.AccessDenied",
                    TClockSetResult::NotPermitted},
        TAnswerCase{"InteractiveAuthorizationRequired",
                    "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
                    TClockSetResult::NotPermitted},
        TAnswerCase{"NoSuchService", "org.freedesktop.DBus.Error.ServiceUnknown",
                    TClockSetResult::NoWay},
        TAnswerCase{"NoServiceFile", "org.freedesktop.DBus.Error.Spawn.ServiceNotFound",
                    TClockSetResult::NoWay},
        TAnswerCase{"ServiceFailedToStart", "org.freedesktop.DBus.Error.Spawn.ChildExited",
                    TClockSetResult::NoWay},
        TAnswerCase{"NoBus", "org.freedesktop.DBus.Error.NoServer", TClockSetResult::NoWay},
        TAnswerCase{"NoAnswerInTime", "org.freedesktop.DBus.Error.NoReply",
                    TClockSetResult::Failed},
        TAnswerCase{"TheServicesOwnFailure", "org.freedesktop.DBus.Error.Failed",
                    TClockSetResult::Failed}),
    [](const ::testing::TestParamInfo<TAnswerCase>& param) { return param.param.name; });

} // namespace
} // namespace quorvel
