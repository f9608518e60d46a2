#include "nts/NtsKeRecords.h"

#include "nts/AesSivCmac.h"
#include "nts/NtsError.h"

#include <algorithm>

namespace quorvel {
namespace {

// Numbers a server may send in an error record (RFC 8915 section 4.1.3).
std::string ServerErrorText(std::uint16_t code) {
    switch (code) {
    case 0:
        return "the server did not recognise a critical record of the request";
    case 1:
        return "the server found the request malformed";
    case 2:
        return "the server had an internal error";
    default:
        return "the server reported error " + std::to_string(code);
    }
}

std::uint16_t Read16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

void Append16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void AppendRecord(std::vector<std::uint8_t>& out, std::uint16_t type,
                  std::span<const std::uint16_t> words) {
    Append16(out, type);
    Append16(out, static_cast<std::uint16_t>(words.size() * 2));
    for (const std::uint16_t word : words) {
        Append16(out, word);
    }
}

// A body of 16-bit words: next protocol, AEAD algorithm.
std::vector<std::uint16_t> Words(std::span<const std::uint8_t> body, const char* what) {
    if (body.size() % 2 != 0) {
        throw ENtsError(std::string("the server's ") + what + " record is malformed");
    }
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i < body.size(); i += 2) {
        words.push_back(Read16(body, i));
    }
    return words;
}

std::uint16_t OneWord(std::span<const std::uint8_t> body, const char* what) {
    if (body.size() != 2) {
        throw ENtsError(std::string("the server's ") + what + " record is malformed");
    }
    return Read16(body, 0);
}

bool IsHostText(std::span<const std::uint8_t> body) {
    // A name or address of ASCII letters, digits and the punctuation of
    // either; anything else could not be looked up and might be shown.
    return !body.empty() && std::all_of(body.begin(), body.end(), [](std::uint8_t c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == ':' || c == '_';
    });
}

} // namespace

std::vector<std::uint8_t> BuildNtsKeRequest() {
    std::vector<std::uint8_t> request;
    const std::uint16_t protocol[] = {kNtsProtocolNtpv4};
    const std::uint16_t aead[] = {kAeadAesSivCmac256};
    AppendRecord(request, kNtsKeCritical | kNtsKeNextProtocol, protocol);
    AppendRecord(request, kNtsKeAeadAlgorithm, aead);
    AppendRecord(request, kNtsKeCritical | kNtsKeEndOfMessage, {});
    return request;
}

std::optional<TNtsKeResponse> ParseNtsKeResponse(std::span<const std::uint8_t> received) {
    TNtsKeResponse response;
    bool protocolAgreed = false;
    bool aeadAgreed = false;
    std::size_t offset = 0;
    for (;;) {
        if (received.size() - offset < kNtsKeRecordHeaderSize) {
            return std::nullopt;
        }
        const std::uint16_t typeWord = Read16(received, offset);
        const std::size_t bodySize = Read16(received, offset + 2);
        if (received.size() - offset - kNtsKeRecordHeaderSize < bodySize) {
            return std::nullopt;
        }
        const std::span<const std::uint8_t> body =
            received.subspan(offset + kNtsKeRecordHeaderSize, bodySize);
        offset += kNtsKeRecordHeaderSize + bodySize;
        const bool critical = (typeWord & kNtsKeCritical) != 0;
        switch (static_cast<std::uint16_t>(typeWord & ~kNtsKeCritical)) {
        case kNtsKeEndOfMessage:
            if (!protocolAgreed) {
                throw ENtsError("the server agreed to no NTPv4");
            }
            if (!aeadAgreed) {
                throw ENtsError("the server agreed to no algorithm for authentication");
            }
            if (response.cookies.empty()) {
                throw ENtsError("the server sent no cookie");
            }
            return response;
        case kNtsKeNextProtocol: {
            // The one protocol asked for, or none: the server may name no other.
            const std::vector<std::uint16_t> protocols = Words(body, "next protocol");
            if (protocols.size() != 1 || protocols[0] != kNtsProtocolNtpv4 || protocolAgreed) {
                throw ENtsError("the server agreed to no NTPv4");
            }
            protocolAgreed = true;
            break;
        }
        case kNtsKeError:
            throw ENtsError(ServerErrorText(OneWord(body, "error")));
        case kNtsKeWarning:
            // No warning is defined; one the client does not know ends the exchange.
            throw ENtsError("the server sent warning " + std::to_string(OneWord(body, "warning")));
        case kNtsKeAeadAlgorithm: {
            const std::vector<std::uint16_t> algorithms = Words(body, "AEAD algorithm");
            if (algorithms.size() != 1 || algorithms[0] != kAeadAesSivCmac256 || aeadAgreed) {
                throw ENtsError("the server agreed to no algorithm for authentication");
            }
            aeadAgreed = true;
            break;
        }
        case kNtsKeNewCookie:
            if (body.empty()) {
                throw ENtsError("the server sent an empty cookie");
            }
            if (response.cookies.size() < kNtsMaxCookies) {
                response.cookies.emplace_back(body.begin(), body.end());
            }
            break;
        case kNtsKeNtpv4Server:
            if (!IsHostText(body)) {
                throw ENtsError("the server named an NTP server that is no host name");
            }
            response.ntpServer = std::string(body.begin(), body.end());
            break;
        case kNtsKeNtpv4Port:
            response.ntpPort = OneWord(body, "NTPv4 port");
            if (*response.ntpPort == 0) {
                throw ENtsError("the server named port 0 for NTP");
            }
            break;
        default:
            if (critical) {
                throw ENtsError("the server sent a critical record of unknown type " +
                                std::to_string(typeWord & ~kNtsKeCritical));
            }
            break;
        }
    }
}

} // namespace quorvel
