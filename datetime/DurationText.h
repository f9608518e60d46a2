#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

// Hours, minutes and seconds of a processor time; the hours are not bounded.
std::string CpuTimeToStr(std::int64_t count100ns);

// Days, hours, minutes and seconds of a tick count, as "1d 1h 1m 1s".
std::string UpTimeText(std::uint64_t tickCountMs);

} // namespace quorvel
