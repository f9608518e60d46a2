#pragma once

#include "platform/ClockSetter.h"

#include <optional>
#include <string>

namespace quorvel {

// What the user asks of the system's own time service: keep the clock
// synchronised from a server, or stop doing so and put back what was there.
struct TKeepingRequest {
    enum class TAction { Keep, Stop };
    TAction action = TAction::Keep;
    // The server the service is pointed at, where the system lets us choose
    // one (Windows Time); empty for Stop.
    std::string host;
    // How often the service asks, in seconds, where the system lets us choose.
    int pollIntervalS = 3600;
    friend bool operator==(const TKeepingRequest&, const TKeepingRequest&) = default;
};

// What came of one request. Each reason has words of its own; those that are
// the system's answer carry its own words beside them.
enum class TKeepingResult {
    Done,
    // It was so already: nothing needed changing.
    AlreadySo,
    NotPermitted,
    NoAuthenticationAgent,
    PermissionWaitExpired,
    Cancelled,
    // No time service is installed that could keep the clock.
    NoTimeServiceInstalled,
    // The service was switched on but did not start; it stays enabled.
    ServiceDidNotStart,
    // The service manager did not answer the time service in its wait.
    ServiceManagerNoAnswer,
    // The time service could not reach any service manager.
    NoServiceManager,
    // The time service gave no answer within the longest the system takes.
    NoAnswer,
    ServiceStopped,
    // The service that grants the right (polkit) ended while it decided.
    PermissionServiceStopped,
    ConnectionLost,
    // No time service is there to ask at all.
    NoTimeService,
    // Windows: the service is disabled, its tool is missing or failed, a
    // machine policy overrides these settings, or the server chosen speaks
    // only NTS, which Windows Time cannot authenticate.
    ServiceDisabled,
    ToolMissing,
    ToolFailed,
    PolicyOverrides,
    NtsNotSupported,
    StepProgramMissing,
    StepAccessDenied,
    StepEndedUnexpectedly,
    StepRefusedCommandLine,
    // Another window of this user is changing the clock or its keeping.
    AnotherSettingUnderWay,
    Failed,
};

struct TKeepingOutcome {
    TKeepingResult result = TKeepingResult::Failed;
    TSystemWords system;
    // The exit code of the system's tool, where one failed.
    std::optional<int> exitCode;
    friend bool operator==(const TKeepingOutcome&, const TKeepingOutcome&) = default;
};

// Whether the system can keep the clock at all, and if not, why.
struct TKeepingOffer {
    bool offered = false;
    // Why not, in words for the user; empty when offered.
    std::string whyNot;
    // The service takes only on and off (systemd-timedated): it keeps the
    // servers of its own configuration, so a request's host is not used, and
    // stopping switches it off rather than putting earlier settings back.
    bool switchOnly = false;
    friend bool operator==(const TKeepingOffer&, const TKeepingOffer&) = default;
};

class IClockKeeping {
public:
    virtual ~IClockKeeping() = default;
    // Runs on a worker thread, never the window's; it may block while the
    // system asks the user for the right, for as long as the system waits.
    virtual TKeepingOutcome Apply(const TKeepingRequest& request) = 0;
    // Never blocks: read on the window's thread, from what was last heard.
    virtual TKeepingOffer Offer() = 0;
    virtual bool AwaitingPermission() const { return false; }
};

} // namespace quorvel
