#include "platform/MachineReading.h"

namespace quorvel {
namespace {

struct TLocalNow {
    TDateTime value;
    std::optional<int> offsetMinutes;
};

// The local clock with the offset it was read in. The offset is asked on both
// sides of the reading: where daylight-saving time changed in between, the
// reading is taken again, now wholly after the change.
TLocalNow ReadLocalNow(ILocalClock& localClock, ITimeZone& timeZone) {
    std::optional<int> before = timeZone.CurrentOffsetMinutes();
    TDateTime now = localClock.Now();
    const std::optional<int> after = timeZone.CurrentOffsetMinutes();
    if (after != before) {
        before = after;
        now = localClock.Now();
    }
    return {now, before};
}

std::int64_t BootInstantUtcMs(std::uint64_t tickCountMs, TDateTime localNow,
                              std::optional<int> offsetMinutes) {
    return DaysToMs(localNow) - std::int64_t{offsetMinutes.value_or(0)} * kMsPerMinute -
           static_cast<std::int64_t>(tickCountMs);
}

} // namespace

std::optional<TMachineReading> ReadMachine(IProcessorTimes& processorTimes, ITickCount& tickCount,
                                           ILocalClock& localClock, ITimeZone& timeZone) {
    const std::optional<TProcessorTimes> times = processorTimes.Read();
    if (!times) {
        return std::nullopt;
    }
    const std::uint64_t tickCountMs = tickCount.TickCount64();
    const TLocalNow now = ReadLocalNow(localClock, timeZone);
    TDateTime lastStartUp = now.value - MsToDays(static_cast<std::int64_t>(tickCountMs));
    if (now.offsetMinutes) {
        const std::int64_t bootUtcMs = BootInstantUtcMs(tickCountMs, now.value, now.offsetMinutes);
        // Where the zone cannot say what held then, today's offset stands in.
        const int offsetThenMinutes =
            timeZone.OffsetMinutesAt(bootUtcMs).value_or(*now.offsetMinutes);
        lastStartUp = MsToDays(bootUtcMs + std::int64_t{offsetThenMinutes} * kMsPerMinute);
    }
    return TMachineReading{*times, tickCountMs, now.value, lastStartUp};
}

std::int64_t BootInstantUtcMs(std::uint64_t tickCountMs, TDateTime localNow, ITimeZone& timeZone) {
    return BootInstantUtcMs(tickCountMs, localNow, timeZone.CurrentOffsetMinutes());
}

} // namespace quorvel
