#include "platform/posix/PosixClockSetter.h"

#include "platform/posix/LocalTimeToRealtime.h"

#include <time.h>

#include <cerrno>

namespace quorvel {

bool TPosixClockSetter::SetLocalClock(const TSystemTime& localTime) {
    // The Boolean is the whole answer: a refusal leaves no errno behind for a
    // caller to trip over later.
    const int savedErrno = errno;
    bool set = false;
    if (const auto instant = LocalTimeToRealtime(localTime)) {
        set = ::clock_settime(CLOCK_REALTIME, &*instant) == 0;
    }
    errno = savedErrno;
    return set;
}

} // namespace quorvel
