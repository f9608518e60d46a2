/*
 * A fake IResolver that answers from an editable name table and counts every lookup, found or not,
 * so tests can see how often a name is resolved.
 */
#pragma once

#include "platform/Resolver.h"
#include "tests/support/LoopbackUdpSocket.h"

#include <map>
#include <string>

namespace quorvel::test {

class TCountingResolver final : public IResolver {
public:
    std::optional<TIPv4Address> Resolve(const std::string& host) override {
        ++lookups;
        const auto found = names.find(host);
        return found == names.end() ? std::nullopt : std::optional(found->second);
    }
    std::map<std::string, TIPv4Address> names{
        {"peer.test", kLoopback}, {"loopback-broadcast.test", MakeIPv4Address(127, 255, 255, 255)}};
    int lookups = 0;
};

} // namespace quorvel::test
