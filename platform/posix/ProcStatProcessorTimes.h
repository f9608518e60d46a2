/*
 * Reads processor times from /proc/stat through ParseProcStatCpuLine.
 */
#pragma once

#include "platform/ProcessorTimes.h"

namespace quorvel {

class TProcStatProcessorTimes final : public IProcessorTimes {
public:
    std::optional<TProcessorTimes> Read() override;
};

} // namespace quorvel
