/*
 * Reads the system-wide idle, kernel and user times once and hands them back as 100-ns counts; a
 * failed GetSystemTimes gives none.
 */
#include "platform/win32/SystemTimesProcessorTimes.h"

#include <windows.h>

namespace quorvel {
namespace {

std::int64_t Count100ns(const FILETIME& time) {
    // The high half is widened before the shift: high 1 and low 0 give 4294967296.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(time.dwHighDateTime) << 32 |
                                     time.dwLowDateTime);
}

} // namespace

std::optional<TProcessorTimes> TSystemTimesProcessorTimes::Read() {
    FILETIME idle{};
    FILETIME kernel{};
    FILETIME user{};
    if (!::GetSystemTimes(&idle, &kernel, &user)) {
        return std::nullopt;
    }
    return TProcessorTimes{.idle100ns = Count100ns(idle),
                           .kernel100ns = Count100ns(kernel),
                           .user100ns = Count100ns(user)};
}

} // namespace quorvel
