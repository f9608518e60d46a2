#include "app/TimedateOutcome.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quorvel {
namespace {

struct TAnswerCase {
    const char* name;
    TSystemWords answer;
    TClockSetResult result;
};

void PrintTo(const TAnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class TimedateOutcomeTest : public ::testing::TestWithParam<TAnswerCase> {};

TEST_P(TimedateOutcomeTest, EachAnswerOfTheServiceHasItsMeaning) {
    const TClockSetOutcome outcome = TimedateOutcome(GetParam().answer);
    EXPECT_EQ(outcome.result, GetParam().result);
    // The service's own words go with every failure, name and message both.
    EXPECT_EQ(outcome.system, GetParam().answer);
}

constexpr const char* kError = "org.freedesktop.DBus.Error.";

TSystemWords DBusError(const std::string& name, const std::string& message) {
    return {kError + name, message};
}

// The answers are those the real systemd-timedated 252 and polkitd 122 gave.
INSTANTIATE_TEST_SUITE_P(
    Answers, TimedateOutcomeTest,
    ::testing::Values(
        TAnswerCase{"Success", {}, TClockSetResult::Set},
        TAnswerCase{"AutomaticTimeSyncEnabled",
                    {"org.freedesktop.timedate1.AutomaticTimeSyncEnabled",
                     "Automatic time synchronization is enabled"},
                    TClockSetResult::SystemSynchronises},
        // polkit said no: a rule, a wrong password, or no polkit for a caller
        // without the right.
        TAnswerCase{"RefusedByPolkit", DBusError("AccessDenied", "Permission denied"),
                    TClockSetResult::NotPermitted},
        TAnswerCase{"AuthenticationFailed", DBusError("AuthFailed", "Authentication failed"),
                    TClockSetResult::NotPermitted},
        // Allowed, but the service's own setting failed: the same error name.
        TAnswerCase{"AllowedButTheSettingFailed",
                    DBusError("AccessDenied", "Failed to set local time: Operation not permitted"),
                    TClockSetResult::SystemCouldNotSet},
        TAnswerCase{
            "NoAuthenticationAgent",
            DBusError("InteractiveAuthorizationRequired", "Interactive authentication required."),
            TClockSetResult::NoAuthenticationAgent},
        TAnswerCase{"PromptUnansweredInTheServicesWait",
                    DBusError("NoReply", "Method call timed out"),
                    TClockSetResult::PermissionWaitExpired},
        TAnswerCase{"ServiceKilledMidCall",
                    DBusError("NoReply", "Message recipient disconnected from message bus "
                                         "without replying"),
                    TClockSetResult::ServiceStopped},
        TAnswerCase{"OurOwnWaitRanOut",
                    DBusError("NoReply", "Did not receive a reply. Possible causes include: "
                                         "the remote application did not send a reply, the "
                                         "message bus security policy blocked the reply, the "
                                         "reply timeout expired, or the network connection "
                                         "was broken."),
                    TClockSetResult::NoAnswer},
        TAnswerCase{"BusLost", DBusError("Disconnected", "Not connected to D-Bus server"),
                    TClockSetResult::ConnectionLost},
        TAnswerCase{"NoSuchService",
                    DBusError("ServiceUnknown", "The name org.freedesktop.timedate1 was not "
                                                "provided by any .service files"),
                    TClockSetResult::NoTimeService},
        TAnswerCase{"NoServiceFile", DBusError("Spawn.ServiceNotFound", ""),
                    TClockSetResult::NoTimeService},
        TAnswerCase{"NoBus", DBusError("NoServer", ""), TClockSetResult::NoTimeService},
        TAnswerCase{"ServiceFailedToStart",
                    DBusError("Spawn.ChildExited", "Process org.freedesktop.timedate1 exited "
                                                   "with status 1"),
                    TClockSetResult::Failed},
        // timedated without a service manager to ask for its NTP units.
        TAnswerCase{"NoServiceManager",
                    {"System.Error.EHOSTUNREACH", "Failed to update context: No route to host"},
                    TClockSetResult::Failed}),
    [](const ::testing::TestParamInfo<TAnswerCase>& param) { return param.param.name; });

} // namespace
} // namespace quorvel
