#pragma once

#include "platform/IPAddress.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel {

// Which address of each host answered last, kept between the queries of a
// run so that the next query asks it first rather than sharing its wait
// with addresses that never answer. Any thread may ask.
class TAnsweredAddresses {
public:
    std::optional<TIPAddress> For(const std::string& host) const;
    void Answered(const std::string& host, const TIPAddress& address);
    // The address was asked first and kept silent: it is asked first no more.
    void Silent(const std::string& host, const TIPAddress& address);

private:
    mutable std::mutex mutex_;
    std::map<std::string, TIPAddress> answered_;
};

} // namespace quorvel
