#pragma once

#include "platform/TimeZone.h"

namespace quorvel {

// The C library's idea of the local zone (TZ, /etc/localtime).
class TPosixTimeZone final : public ITimeZone {
public:
    std::optional<int> CurrentOffsetMinutes() override;
    std::optional<int> OffsetMinutesAt(std::int64_t utcMs) override;
};

} // namespace quorvel
