#pragma once

#include "platform/Resolver.h"

namespace quorvel {

// Dotted addresses are read directly; names go to the C library's resolver.
class TGetAddrInfoResolver final : public IResolver {
public:
    TSystemResult<std::optional<TIPv4Address>> Resolve(const std::string& host) override;
};

} // namespace quorvel
