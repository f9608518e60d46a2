#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvel {

// Every failure of the network layer and of the time-zone query is one of
// these. Raised on a query's thread, each is caught there, once, by the
// query, and becomes the typed reason its outcome carries (TQueryError),
// which the error report and the hint word alike. The message is what the
// user reads, and stays exactly as written here.
class EIdException : public std::runtime_error {
public:
    explicit EIdException(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr const char* kTimeZoneInfoFailedText =
    "Failed attempting to retrieve time zone information.";
inline constexpr const char* kPackageSizeTooBigText = "Package Size Too Big.";
inline constexpr const char* kNotAllBytesSentText = "Not all bytes sent.";
inline constexpr const char* kCouldNotBindSocketText = "Could not bind socket.";

class EIdFailedToRetreiveTimeZoneInfo : public EIdException {
public:
    EIdFailedToRetreiveTimeZoneInfo() : EIdException(kTimeZoneInfoFailedText) {}
};

class EIdSocketError : public EIdException {
public:
    // The number Winsock gives a name that cannot be resolved; the POSIX
    // backend reports the same, so the message reads alike on both.
    static constexpr int kHostNotFound = 11001;

    static constexpr const char* kHostNotFoundText = "Host not found.";

    EIdSocketError(int errorNumber, std::string_view text)
        : EIdException(MessageText(errorNumber, text)), FErrorNumber(errorNumber), FText(text) {}

    static EIdSocketError HostNotFound() { return {kHostNotFound, kHostNotFoundText}; }

    int ErrorNumber() const { return FErrorNumber; }
    // The system's own words for the error, which the message quotes.
    const std::string& Text() const { return FText; }

    static std::string MessageText(int errorNumber, std::string_view text) {
        std::string message = "Socket Error # " + std::to_string(errorNumber) + "\r\n";
        message += text;
        return message;
    }

private:
    int FErrorNumber;
    std::string FText;
};

class EIdPackageSizeTooBig : public EIdException {
public:
    EIdPackageSizeTooBig() : EIdException(kPackageSizeTooBigText) {}
};

class EIdNotAllBytesSent : public EIdException {
public:
    EIdNotAllBytesSent() : EIdException(kNotAllBytesSentText) {}
};

// The system's own words follow the design's sentence: a port in use, an
// address the machine does not have and a refusal by policy read apart.
class EIdCouldNotBindSocket : public EIdException {
public:
    EIdCouldNotBindSocket(int errorNumber, std::string_view text)
        : EIdException(MessageText(errorNumber, text)), FErrorNumber(errorNumber), FText(text) {}

    int ErrorNumber() const { return FErrorNumber; }
    const std::string& Text() const { return FText; }

    static std::string MessageText(int errorNumber, std::string_view text) {
        std::string message = kCouldNotBindSocketText;
        message += ' ';
        if (text.empty()) {
            message += "Socket Error # " + std::to_string(errorNumber);
        } else {
            message += text;
        }
        return message;
    }

private:
    int FErrorNumber;
    std::string FText;
};

} // namespace quorvel
