#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// What the system's own time service is set to go by: where it takes the
// time from and how often it asks.
struct TTimeServiceSettings {
    enum class TSource {
        // The servers listed.
        Servers,
        // The domain's hierarchy of time sources.
        Domain,
        // Both: the domain's, else the servers listed.
        DomainAndServers,
        // The service is set not to synchronise at all.
        None,
    };
    // Its name as the system shows it: "Windows Time".
    std::string service;
    TSource source = TSource::Servers;
    // Host names alone, in the service's order.
    std::vector<std::string> servers;
    // Where the service asks at a set interval; empty where it picks its own.
    std::optional<std::int64_t> pollIntervalS;
    friend bool operator==(const TTimeServiceSettings&, const TTimeServiceSettings&) = default;
};

class ITimeServiceSettings {
public:
    virtual ~ITimeServiceSettings() = default;
    // Read with no right at all; empty where they cannot be read. Never
    // blocks for long: it may be read on the window's thread.
    virtual std::optional<TTimeServiceSettings> Read() = 0;
};

} // namespace quorvel
