#pragma once

#include "platform/SystemClockSync.h"

namespace quorvel {

// The kernel's own view of its clock, from ntp_adjtime with no modes: a
// reading that any user may make and that changes nothing.
class TKernelClockSync final : public ISystemClockSync {
public:
    std::optional<TSystemClockSync> Read() override;
};

} // namespace quorvel
