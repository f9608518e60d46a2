#pragma once

#include <chrono>
#include <cstdint>

namespace quorvel {

// Elapsed time for waits: unlike the wall clock it never jumps when the
// clock is set, which matters to a program that sets it.
class IMonotonicClock {
public:
    virtual ~IMonotonicClock() = default;
    virtual std::int64_t NowMs() = 0;
};

class TSteadyMonotonicClock final : public IMonotonicClock {
public:
    std::int64_t NowMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

} // namespace quorvel
