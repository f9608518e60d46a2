#pragma once

#include <string>

namespace quorvel {

class IShell {
public:
    virtual ~IShell() = default;
    // Hands the address to the desktop; whether anything opened it is not known.
    virtual void OpenUrl(const std::string& address) = 0;
};

} // namespace quorvel
