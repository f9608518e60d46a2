#pragma once

#include "platform/ProcessorTimes.h"

namespace quorvel {

// GetSystemTimes: already cumulative over all processors, in 100-ns units,
// with the idle time counted inside the kernel time.
class TSystemTimesProcessorTimes final : public IProcessorTimes {
public:
    std::optional<TProcessorTimes> Read() override;
};

} // namespace quorvel
