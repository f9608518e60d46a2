#pragma once

#include "platform/BootIdentity.h"

namespace quorvel {

// The time the system started, as the kernel keeps it: its boot time less
// the bias by which it moved that time at each setting of the clock, so
// that the setting of the clock does not make it another start.
class TWin32BootIdentity final : public IBootIdentity {
public:
    std::optional<std::string> Read() override;
};

} // namespace quorvel
