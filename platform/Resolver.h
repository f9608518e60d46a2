#pragma once

#include "platform/IPv4Address.h"

#include <optional>
#include <string>

namespace quorvel {

class IResolver {
public:
    virtual ~IResolver() = default;
    // A host name or dotted IPv4 address to its first IPv4 address; empty
    // when the name does not exist. Other failures of the lookup raise
    // EIdSocketError.
    virtual std::optional<TIPv4Address> Resolve(const std::string& host) = 0;
};

} // namespace quorvel
