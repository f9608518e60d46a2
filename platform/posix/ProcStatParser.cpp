/*
 * Parses the aggregate "cpu" line of /proc/stat into 100 ns counts: it checks the prefix, reads
 * the first seven tick fields in order, then folds them into idle, system and user totals
 * converted at the given tick rate.
 */
#include "platform/posix/ProcStatParser.h"

#include "datetime/TimeUnits.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace quorvel {
namespace {

enum Field { kUser, kNice, kSystem, kIdle, kIowait, kIrq, kSoftirq, kFieldCount };

} // namespace

std::optional<TProcessorTimes> ParseProcStatCpuLine(std::string_view text,
                                                    long clockTicksPerSecond) {
    constexpr std::string_view kPrefix = "cpu ";
    // A tick rate of zero or less would divide by zero below; a per-core line such as "cpu0" fails
    // the prefix test because the fifth character is not a blank.
    if (clockTicksPerSecond <= 0 || text.substr(0, kPrefix.size()) != kPrefix) {
        return std::nullopt;
    }
    const std::string_view line = text.substr(0, text.find('\n'));
    std::array<std::uint64_t, kFieldCount> ticks{};
    const char* at = line.data() + kPrefix.size();
    const char* const end = line.data() + line.size();
    for (std::uint64_t& field : ticks) {
        while (at < end && *at == ' ') {
            ++at;
        }
        // A missing or non-numeric field fails here, so a line with fewer than seven numbers gives
        // nothing; fields after softirq are never read.
        const auto [next, error] = std::from_chars(at, end, field);
        if (error != std::errc{}) {
            return std::nullopt;
        }
        at = next;
    }
    const auto toCount100ns = [clockTicksPerSecond](std::uint64_t t) {
        // Split to keep the product in range for any plausible tick count.
        const auto hz = static_cast<std::uint64_t>(clockTicksPerSecond);
        // Example: with hz 100 and t 250, whole is 2 seconds' worth and part 50 / 100 of a
        // second's worth, both scaled by kCount100nsPerSecond.
        const std::uint64_t whole = (t / hz) * static_cast<std::uint64_t>(kCount100nsPerSecond);
        const std::uint64_t part = (t % hz) * static_cast<std::uint64_t>(kCount100nsPerSecond) / hz;
        return static_cast<std::int64_t>(whole + part);
    };
    const std::int64_t idle = toCount100ns(ticks[kIdle] + ticks[kIowait]);
    const std::int64_t system = toCount100ns(ticks[kSystem] + ticks[kIrq] + ticks[kSoftirq]);
    // The kernel total includes the idle time.
    return TProcessorTimes{.idle100ns = idle,
                           .kernel100ns = system + idle,
                           .user100ns = toCount100ns(ticks[kUser] + ticks[kNice])};
}

} // namespace quorvel
