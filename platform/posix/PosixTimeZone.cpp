#include "platform/posix/PosixTimeZone.h"

#include <time.h>

namespace quorvel {

std::optional<int> TPosixTimeZone::CurrentOffsetMinutes() {
    const time_t now = ::time(nullptr);
    tm local{};
    if (now == static_cast<time_t>(-1) || ::localtime_r(&now, &local) == nullptr) {
        return std::nullopt;
    }
    // Zones in use today are whole minutes from UTC; the seconds of old
    // local mean times are dropped rather than rounded into a minute.
    return static_cast<int>(local.tm_gmtoff / 60);
}

} // namespace quorvel
