#pragma once

#include "platform/Platform.h"

#include <memory>

namespace quorvel {

// The machine's own backends; the one place that picks them.
class TSystemPlatform {
public:
    TSystemPlatform();
    ~TSystemPlatform();
    TSystemPlatform(const TSystemPlatform&) = delete;
    TSystemPlatform& operator=(const TSystemPlatform&) = delete;

    TPlatform& Get() { return *platform_; }

private:
    struct TBackends;
    std::unique_ptr<TBackends> backends_;
    std::unique_ptr<TPlatform> platform_;
};

} // namespace quorvel
