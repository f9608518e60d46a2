#pragma once

#include "platform/Resolver.h"

namespace quorvel {

// Numeric addresses are read directly; names go to the C library's resolver.
class TGetAddrInfoResolver final : public IResolver {
public:
    TSystemResult<std::vector<TIPAddress>> Resolve(const std::string& host) override;
};

} // namespace quorvel
