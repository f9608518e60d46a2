#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace quorvel {

// How long the system's time service waits for the user's answer to its
// request for the right before it gives up on the call: systemd-timedated's
// wait on polkit, measured at 25 s. A caller waits that long and a margin
// for the service's own start and setting, and no longer: past it, only a
// service that hangs would still be answering.
inline constexpr int kSystemPermissionWaitMs = 25'000;
inline constexpr int kTimeServiceAnswerWaitMs = kSystemPermissionWaitMs + 5'000;

// What came of one attempt to set the clock. Each reason has words of its
// own (SyncMessageText); those that are the system's answer carry its own
// words beside them.
enum class TClockSetResult {
    Set,
    // Automatic time synchronisation is on, and while it is the system takes
    // no manual setting.
    SystemSynchronises,
    // The system refused the right: its policy, or a wrong password.
    NotPermitted,
    // The system would have asked the user for the right, but nothing could
    // ask: no authentication agent runs in this session.
    NoAuthenticationAgent,
    // The right was granted and the system tried, but its own setting failed.
    SystemCouldNotSet,
    // The system's request for the right went unanswered for as long as the
    // system waits for it.
    PermissionWaitExpired,
    // The time service ended before it answered.
    ServiceStopped,
    // The service that grants the right (polkit) ended while it decided; the
    // time service stayed up and said so.
    PermissionServiceStopped,
    // The time service could not reach the system's service manager, which
    // it asks about the units that synchronise the clock, or the manager did
    // not answer it within the service's wait: the system's own set-up, not
    // the network.
    NoServiceManager,
    ServiceManagerNoAnswer,
    // The connection to the time service broke off during the call.
    ConnectionLost,
    // The process lacks the right, and no time service is there to ask for it.
    NoTimeService,
    // The time service gave no answer within the longest the system takes.
    NoAnswer,
    // The user dismissed the system's request for the right.
    Cancelled,
    // The elevated step (Windows) could not be started: its program was not
    // found, or the system denied starting it.
    StepProgramMissing,
    StepAccessDenied,
    // The elevated step ended with a code it never gives (a crash, say).
    StepEndedUnexpectedly,
    // Our own refusals: nothing was asked of the system. The elevated step
    // refused the command line it was given; or the offset lies beyond the
    // ten years either way that this program ever sets a clock by.
    StepRefusedCommandLine,
    OffsetOutOfRange,
    // Another setting of the clock (or of its keeping), in this window or
    // another of the user's, was under way: nothing was asked of the system.
    AnotherSettingUnderWay,
    // Anything else the system answered, in its own words.
    Failed,
};

// The system's own words for an answer: the error's name ("EPERM",
// "org.freedesktop.DBus.Error.AccessDenied", "ERROR_FILE_NOT_FOUND") and its
// message, as the system gave them; empty where it said nothing.
struct TSystemWords {
    TSystemWords() = default;
    // A name alone, as most callers have it: "EPERM".
    TSystemWords(const char* errorName) : name(errorName) {}
    TSystemWords(std::string errorName, std::string errorMessage)
        : name(std::move(errorName)), message(std::move(errorMessage)) {}

    std::string name;
    std::string message;
    friend bool operator==(const TSystemWords&, const TSystemWords&) = default;
};

struct TClockSetOutcome {
    TClockSetResult result = TClockSetResult::Failed;
    TSystemWords system;
    friend bool operator==(const TClockSetOutcome&, const TClockSetOutcome&) = default;
};

class IClockSetter {
public:
    virtual ~IClockSetter() = default;
    // Moves the local clock by offsetUs microseconds from whatever it reads at
    // the moment of setting, so that a prompt's wait does not matter. Runs on
    // a worker thread, never the window's; it may block while the system asks
    // the user for the right, for as long as the system waits for an answer.
    virtual TClockSetOutcome AdjustClock(std::int64_t offsetUs) = 0;
    // Whether a setting is under way that waits on the system's request for
    // the right; read from any thread, it never blocks.
    virtual bool AwaitingPermission() const { return false; }
};

} // namespace quorvel
