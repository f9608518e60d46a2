#pragma once

#include "platform/Platform.h"
#include "platform/StreamConnector.h"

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

    // The system's TCP connections, for what only some queries need (NTS).
    static std::unique_ptr<IStreamConnector> MakeStreamConnector();

private:
    struct TBackends;
    std::unique_ptr<TBackends> backends_;
    std::unique_ptr<TPlatform> platform_;
};

} // namespace quorvel
