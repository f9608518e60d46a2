#pragma once

#include "platform/IPv4Address.h"
#include "platform/SystemResult.h"

#include <optional>
#include <string>

namespace quorvel {

class IResolver {
public:
    virtual ~IResolver() = default;
    // A host name or dotted IPv4 address to its first IPv4 address; an empty
    // value when the name does not exist, and the system's error when the
    // lookup itself failed.
    virtual TSystemResult<std::optional<TIPv4Address>> Resolve(const std::string& host) = 0;
};

} // namespace quorvel
