#pragma once

#include "net/IdException.h"

#include <string>

namespace quorvel {

// Why an authenticated exchange with a time server could not be had. The
// message is the user's to read; it never falls back to plain NTP.
class ENtsError : public EIdException {
public:
    explicit ENtsError(const std::string& message) : EIdException(message) {}
};

} // namespace quorvel
