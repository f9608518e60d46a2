#pragma once

#include "platform/IPAddress.h"
#include "platform/MonotonicClock.h"
#include "platform/StreamConnector.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

// RFC 8305 section 5: the pause before the next address is tried while the
// ones begun are still connecting.
inline constexpr int kConnectionAttemptDelayMs = 250;

// A name's addresses in the order of RFC 8305 section 4: the resolver's
// order within each family, the families taken in turn, the first family
// being IPv6 when the name has any.
std::vector<TIPAddress> HappyEyeballsOrder(const std::vector<TIPAddress>& addresses);

// A race for one connection to a name's addresses (RFC 8305): the first is
// begun at once, each next one after kConnectionAttemptDelayMs, or at once
// when all begun so far have failed, and whichever completes first is
// handed out. All of it ends at deadlineMs on the clock. What is still
// connecting when the race goes is closed.
class TConnectionRace {
public:
    TConnectionRace(const std::vector<TIPAddress>& addresses, std::uint16_t port,
                    IStreamConnector& connector, IMonotonicClock& clock, std::int64_t deadlineMs);
    ~TConnectionRace();
    TConnectionRace(const TConnectionRace&) = delete;
    TConnectionRace& operator=(const TConnectionRace&) = delete;

    struct TLost {
        // The last error an address gave; none when the deadline came first.
        std::optional<TSystemError> lastError;
    };
    // The next connection to complete, the caller's to close; or, with no
    // address left or the deadline passed, why none came. A caller that
    // cannot use one asks again: the others have raced on meanwhile.
    std::optional<TSocketHandle> Next(TLost& lost);
    // The address a connection the race handed out goes to.
    std::optional<TIPAddress> AddressOf(TSocketHandle socket) const;

private:
    void BeginNext(std::int64_t nowMs);

    const std::vector<TIPAddress> addresses_;
    const std::uint16_t port_;
    IStreamConnector& connector_;
    IMonotonicClock& clock_;
    const std::int64_t deadlineMs_;
    std::size_t nextAddress_ = 0;
    std::int64_t nextBeginMs_ = 0;
    std::vector<TSocketHandle> connecting_;
    std::vector<std::pair<TSocketHandle, TIPAddress>> begun_;
    std::optional<TSystemError> lastError_;
};

} // namespace quorvel
