#pragma once

#include "platform/Shell.h"

namespace quorvel {

// The desktop's own way of opening an address (the default browser).
class TDesktopShell final : public IShell {
public:
    void OpenUrl(const std::string& address) override;
};

} // namespace quorvel
