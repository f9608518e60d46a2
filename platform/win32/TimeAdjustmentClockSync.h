#pragma once

#include "platform/SystemClockSync.h"

namespace quorvel {

// Whether Windows is steering its clock, from GetSystemTimeAdjustment: a
// reading that needs no privilege.
class TTimeAdjustmentClockSync final : public ISystemClockSync {
public:
    std::optional<TSystemClockSync> Read() override;
    std::optional<TTimeServiceSettings> ServiceSettings() override;
};

} // namespace quorvel
