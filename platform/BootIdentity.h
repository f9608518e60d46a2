#pragma once

#include <optional>
#include <string>

namespace quorvel {

// The system's own name for its current start: the same in every process
// until the machine starts again, however the wall clock is set meanwhile,
// and another after. What is dated by the tick count is told by it to be of
// this start.
class IBootIdentity {
public:
    virtual ~IBootIdentity() = default;
    // Letters, digits and dashes; none where the system cannot tell.
    virtual std::optional<std::string> Read() = 0;
};

} // namespace quorvel
