#pragma once

#include "platform/IPAddress.h"
#include "platform/SystemResult.h"

#include <string>
#include <vector>

namespace quorvel {

class IResolver {
public:
    virtual ~IResolver() = default;
    // A host name or numeric address to every address it has, of both
    // families, in the order the system gives them: its own preference (RFC
    // 6724), which a client follows by trying them first to last. Each
    // address once. Empty when the name does not exist, and the system's
    // error when the lookup itself failed.
    virtual TSystemResult<std::vector<TIPAddress>> Resolve(const std::string& host) = 0;
};

} // namespace quorvel
