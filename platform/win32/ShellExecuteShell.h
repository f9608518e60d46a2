#pragma once

#include "platform/Shell.h"

namespace quorvel {

// ShellExecuteW with the operation "open": the user's default browser.
class TShellExecuteShell final : public IShell {
public:
    void OpenUrl(const std::string& address) override;
};

} // namespace quorvel
