#include "platform/posix/BootTimeTickCount.h"

#include "datetime/TimeUnits.h"

#include <time.h>

namespace quorvel {

std::uint64_t TBootTimeTickCount::TickCount64() {
    // CLOCK_BOOTTIME goes on while the machine sleeps, as the up time should.
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * static_cast<std::uint64_t>(kMsPerSecond) +
           static_cast<std::uint64_t>(now.tv_nsec / 1'000'000);
}

} // namespace quorvel
