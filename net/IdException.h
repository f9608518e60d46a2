#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvel {

// Every failure of the network layer and of the time-zone query is one of
// these. Raised on a query's thread, each is caught there, by the query
// worker, and only its message goes back to the window, which raises it
// again as an EIdException inside its handler for the error report's one
// box; the hint tells it too. The message is what the user reads, and stays
// exactly as written here.
class EIdException : public std::runtime_error {
public:
    explicit EIdException(const std::string& message) : std::runtime_error(message) {}
};

class EIdFailedToRetreiveTimeZoneInfo : public EIdException {
public:
    EIdFailedToRetreiveTimeZoneInfo()
        : EIdException("Failed attempting to retrieve time zone information.") {}
};

class EIdSocketError : public EIdException {
public:
    // The number Winsock gives a name that cannot be resolved; the POSIX
    // backend reports the same, so the message reads alike on both.
    static constexpr int kHostNotFound = 11001;

    EIdSocketError(int errorNumber, std::string_view text)
        : EIdException(MessageText(errorNumber, text)), FErrorNumber(errorNumber) {}

    static EIdSocketError HostNotFound() { return {kHostNotFound, "Host not found."}; }

    int ErrorNumber() const { return FErrorNumber; }

private:
    static std::string MessageText(int errorNumber, std::string_view text) {
        std::string message = "Socket Error # " + std::to_string(errorNumber) + "\r\n";
        message += text;
        return message;
    }

    int FErrorNumber;
};

class EIdPackageSizeTooBig : public EIdException {
public:
    EIdPackageSizeTooBig() : EIdException("Package Size Too Big.") {}
};

class EIdNotAllBytesSent : public EIdException {
public:
    EIdNotAllBytesSent() : EIdException("Not all bytes sent.") {}
};

class EIdCouldNotBindSocket : public EIdException {
public:
    EIdCouldNotBindSocket()
        : EIdException("Could not bind socket. Address and port are already in use.") {}
};

} // namespace quorvel
