#pragma once

#include "platform/LocalClock.h"

namespace quorvel {

// GetLocalTime: the wall clock in the system's time zone, to the millisecond.
class TWin32LocalClock final : public ILocalClock {
public:
    TDateTime Now() override;
};

} // namespace quorvel
