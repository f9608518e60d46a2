/*
 * Checks how TimedateOutcome and TimedateKeepingOutcome turn an answer from the time service into
 * a result. The answer is its error name and message, both empty on success, together with who
 * sent the reply. Each table row pairs one answer with the result it must give, and the keeping
 * test runs every row once for Keep and once for Stop, so one answer can mean two things. Both
 * tests also require the service's words to come back unchanged in the outcome. Each row's name
 * becomes the test's name through the last argument of INSTANTIATE_TEST_SUITE_P, and PrintTo
 * writes it on failure.
 */
#include "app/TimedateOutcome.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

namespace quorvel {
namespace {

// One row of the first table. The name must be unique and made only of letters, digits and
// underscores, since googletest uses it as the test's name.
struct TAnswerCase {
    const char* name;
    TSystemWords answer;
    TClockSetResult result;
    // Rows that leave this out are answers from the time service; a row sets MessageBus where the
    // bus itself replied.
    TRepliedBy repliedBy = TRepliedBy::Service;
};

// googletest finds this through argument-dependent lookup and prints the row's name in failure
// messages instead of the struct's raw bytes.
void PrintTo(const TAnswerCase& c, std::ostream* os) {
    *os << c.name;
}

// Empty fixture: it only fixes the parameter type for TEST_P and INSTANTIATE_TEST_SUITE_P.
class TimedateOutcomeTest : public ::testing::TestWithParam<TAnswerCase> {};

TEST_P(TimedateOutcomeTest, EachAnswerOfTheServiceHasItsMeaning) {
    // repliedBy is passed with the words because the same NoReply name and disconnect message mean
    // the service stopped when the bus says it, and that polkit stopped when the service passes it
    // on.
    const TClockSetOutcome outcome = TimedateOutcome(GetParam().answer, GetParam().repliedBy);
    EXPECT_EQ(outcome.result, GetParam().result);
    // The service's own words go with every failure, name and message both.
    EXPECT_EQ(outcome.system, GetParam().answer);
}

// The standard error namespace of D-Bus; every name built by DBusError falls under it.
constexpr const char* kError = "org.freedesktop.DBus.Error.";

// Joins the prefix to a short name: DBusError("NoReply", m) gives
// {"org.freedesktop.DBus.Error.NoReply", m}. The const char* prefix plus a std::string yields a
// std::string.
TSystemWords DBusError(const std::string& name, const std::string& message) {
    return {kError + name, message};
}

// Shared by the two rows that differ only in repliedBy, so the message text cannot be what tells
// them apart.
constexpr const char* kDisconnected =
    "Message recipient disconnected from message bus without replying";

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
        // The bus says so of the service; the service passes it on of polkit.
        TAnswerCase{"ServiceKilledMidCall", DBusError("NoReply", kDisconnected),
                    TClockSetResult::ServiceStopped, TRepliedBy::MessageBus},
        TAnswerCase{"PolkitRestartedMidCall", DBusError("NoReply", kDisconnected),
                    TClockSetResult::PermissionServiceStopped, TRepliedBy::Service},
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
        // timedated without a service manager to ask for its NTP units, or
        // with one that does not answer.
        TAnswerCase{"NoServiceManager",
                    {"System.Error.EHOSTUNREACH", "Failed to update context: No route to host"},
                    TClockSetResult::NoServiceManager},
        TAnswerCase{"ServiceManagerSilent",
                    DBusError("Timeout", "Failed to update context: Connection timed out"),
                    TClockSetResult::ServiceManagerNoAnswer},
        TAnswerCase{"SomeOtherSystemError",
                    {"System.Error.EIO", "Input/output error"},
                    TClockSetResult::Failed}),
    [](const ::testing::TestParamInfo<TAnswerCase>& param) { return param.param.name; });

// A row of the second table, with one expected result for each action. The UnitDidNotStart row
// wants ServiceDidNotStart when switching on and Failed when switching off, so the same answer is
// read two ways.
struct TKeepingCase {
    const char* name;
    TSystemWords answer;
    TKeepingResult keep;
    TKeepingResult stop;
    TRepliedBy repliedBy = TRepliedBy::Service;
};

// Prints the row's name in failure messages, as for TAnswerCase.
void PrintTo(const TKeepingCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture adds nothing; it only fixes the parameter type to TKeepingCase.
class TimedateKeepingOutcomeTest : public ::testing::TestWithParam<TKeepingCase> {};

TEST_P(TimedateKeepingOutcomeTest, EachAnswerToASwitchHasItsMeaning) {
    // The braced list of two pairs is a std::initializer_list, so the loop calls
    // TimedateKeepingOutcome for Keep and then for Stop against the same answer and repliedBy.
    for (const auto& [action, wanted] :
         {std::pair{TKeepingRequest::TAction::Keep, GetParam().keep},
          std::pair{TKeepingRequest::TAction::Stop, GetParam().stop}}) {
        const TKeepingOutcome outcome =
            TimedateKeepingOutcome(GetParam().answer, GetParam().repliedBy, action);
        // Each action is checked against its own column, so a row can fail for one action alone.
        EXPECT_EQ(outcome.result, wanted);
        EXPECT_EQ(outcome.system, GetParam().answer);
        // No row expects an exit code in the outcome, on either action.
        EXPECT_EQ(outcome.exitCode, std::nullopt);
    }
}

using enum TKeepingResult;

// The answers are those the real systemd-timedated 252 and polkitd 122 gave
// to SetNTP, with the stand-in service manager.
INSTANTIATE_TEST_SUITE_P(
    Answers, TimedateKeepingOutcomeTest,
    ::testing::Values(
        TKeepingCase{"Granted", {}, Done, Done},
        TKeepingCase{"RefusedByPolkit", DBusError("AccessDenied", "Permission denied"),
                     NotPermitted, NotPermitted},
        TKeepingCase{"RefusedOtherwise", DBusError("AccessDenied", "Operation not permitted"),
                     Failed, Failed},
        TKeepingCase{
            "NoAgent",
            DBusError("InteractiveAuthorizationRequired", "Interactive authentication required."),
            NoAuthenticationAgent, NoAuthenticationAgent},
        TKeepingCase{"NoUnitInstalled",
                     {"org.freedesktop.timedate1.NoNTPSupport", "NTP not supported"},
                     NoTimeServiceInstalled,
                     NoTimeServiceInstalled},
        // Switching on, timedated enables the unit, then the start fails.
        TKeepingCase{"UnitDidNotStart",
                     {"org.freedesktop.systemd1.UnitMasked", "Unit chrony.service is masked."},
                     ServiceDidNotStart,
                     Failed},
        TKeepingCase{"ManagerSilent", DBusError("Timeout", "Connection timed out"),
                     ServiceManagerNoAnswer, ServiceManagerNoAnswer},
        TKeepingCase{"TimeoutOfAnotherKind", DBusError("Timeout", "Something else"), Failed,
                     Failed},
        TKeepingCase{"NoManager",
                     {"System.Error.EHOSTUNREACH", "No route to host"},
                     NoServiceManager,
                     NoServiceManager},
        TKeepingCase{"PromptUnanswered", DBusError("NoReply", "Method call timed out"),
                     PermissionWaitExpired, PermissionWaitExpired},
        TKeepingCase{"ServiceKilled", DBusError("NoReply", kDisconnected), ServiceStopped,
                     ServiceStopped, TRepliedBy::MessageBus},
        TKeepingCase{"PolkitRestarted", DBusError("NoReply", kDisconnected),
                     PermissionServiceStopped, PermissionServiceStopped, TRepliedBy::Service},
        TKeepingCase{"OurOwnWaitRanOut", DBusError("NoReply", "Did not receive a reply."), NoAnswer,
                     NoAnswer, TRepliedBy::Service},
        TKeepingCase{"BusLost", DBusError("Disconnected", "Not connected to D-Bus server"),
                     ConnectionLost, ConnectionLost},
        TKeepingCase{"NoTimedated", DBusError("ServiceUnknown", "not provided"), NoTimeService,
                     NoTimeService, TRepliedBy::MessageBus},
        // A setting's refusal means nothing to a switch.
        TKeepingCase{"SettingRefusal",
                     {"org.freedesktop.timedate1.AutomaticTimeSyncEnabled", "enabled"},
                     Failed,
                     Failed}),
    [](const ::testing::TestParamInfo<TKeepingCase>& param) { return param.param.name; });

} // namespace
} // namespace quorvel
