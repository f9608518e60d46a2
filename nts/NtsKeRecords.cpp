/*
 * Builds the client's one key exchange request and reads the server's answer as it grows.
 * ParseNtsKeResponse rereads every byte from the start on each call. ParseRecords walks the
 * records and returns nullopt while the bytes run out before an end-of-message record. It throws a
 * TRecordFault at the first record that rules the answer out. Agreement on protocol and algorithm,
 * and the cookies, are gathered along the way and checked only at the end-of-message record. The
 * wrapper turns the three outcomes into the variant's alternatives.
 */
#include "nts/NtsKeRecords.h"

#include "nts/AesSivCmac.h"
#include "nts/WireWords.h"

#include <algorithm>

namespace quorvel {
namespace {

// A fault of the answer, raised inside the parse and handed out as its result.
struct TRecordFault {
    // Code and detail default to empty for reasons that carry nothing but themselves.
    explicit TRecordFault(TNtsFailureReason why, std::uint16_t number = 0, std::string what = {})
        : reason(why), code(number), detail(std::move(what)) {}
    TNtsFailureReason reason;
    std::uint16_t code;
    std::string detail;
};

void AppendRecord(std::vector<std::uint8_t>& out, std::uint16_t type,
                  std::span<const std::uint16_t> words) {
    Append16(out, type);
    // The length counts bytes, two per word: the next-protocol record of the request is type
    // 0x8001, length 2, body 0.
    Append16(out, static_cast<std::uint16_t>(words.size() * 2));
    for (const std::uint16_t word : words) {
        Append16(out, word);
    }
}

// A body of 16-bit words: next protocol, AEAD algorithm.
std::vector<std::uint16_t> Words(std::span<const std::uint8_t> body, const char* what) {
    // An odd count, such as 3 bytes, cannot split into words, so the record named by what is
    // malformed.
    if (body.size() % 2 != 0) {
        throw TRecordFault(TNtsFailureReason::MalformedRecord, 0, what);
    }
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i < body.size(); i += 2) {
        words.push_back(Read16(body, i));
    }
    return words;
}

std::uint16_t OneWord(std::span<const std::uint8_t> body, const char* what) {
    // Error, warning and port records each hold exactly one word. Any other length, empty
    // included, is malformed.
    if (body.size() != 2) {
        throw TRecordFault(TNtsFailureReason::MalformedRecord, 0, what);
    }
    return Read16(body, 0);
}

bool IsHostText(std::span<const std::uint8_t> body) {
    // A name or address of ASCII letters, digits and the punctuation of
    // either; anything else could not be looked up and might be shown.
    return !body.empty() && std::all_of(body.begin(), body.end(), [](std::uint8_t c) {
        // Empty bodies fail too, so a stored ntpServer is never an empty string.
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
    // The empty span makes this a four-byte record: type 0x8000, length 0.
    AppendRecord(request, kNtsKeCritical | kNtsKeEndOfMessage, {});
    return request;
}

namespace {

// Returns nullopt when the bytes end before the end-of-message record, whether between records or
// inside one. Bytes after that record are not read.
std::optional<TNtsKeResponse> ParseRecords(std::span<const std::uint8_t> received) {
    TNtsKeResponse response;
    bool protocolAgreed = false;
    bool aeadAgreed = false;
    std::size_t offset = 0;
    for (;;) {
        // Offset never passes received.size(), because the body check below runs before offset
        // advances, so this subtraction cannot wrap. An empty input gives nullopt here.
        if (received.size() - offset < kNtsKeRecordHeaderSize) {
            return std::nullopt;
        }
        const std::uint16_t typeWord = Read16(received, offset);
        const std::size_t bodySize = Read16(received, offset + 2);
        // The header's four bytes are subtracted from what remains, rather than added to offset,
        // so no sum can overflow.
        if (received.size() - offset - kNtsKeRecordHeaderSize < bodySize) {
            return std::nullopt;
        }
        const std::span<const std::uint8_t> body =
            received.subspan(offset + kNtsKeRecordHeaderSize, bodySize);
        offset += kNtsKeRecordHeaderSize + bodySize;
        const bool critical = (typeWord & kNtsKeCritical) != 0;
        // The critical bit is cleared before matching, so a known type is handled the same whether
        // or not the server marked it critical.
        switch (static_cast<std::uint16_t>(typeWord & ~kNtsKeCritical)) {
        case kNtsKeEndOfMessage:
            // The checks run in this order, so an answer with neither protocol nor algorithm
            // reports NoNtpv4.
            if (!protocolAgreed) {
                throw TRecordFault(TNtsFailureReason::NoNtpv4);
            }
            if (!aeadAgreed) {
                throw TRecordFault(TNtsFailureReason::NoAlgorithm);
            }
            if (response.cookies.empty()) {
                throw TRecordFault(TNtsFailureReason::NoCookie);
            }
            return response;
        case kNtsKeNextProtocol: {
            // The one protocol asked for, or none: the server may name no other.
            const std::vector<std::uint16_t> protocols = Words(body, "next protocol");
            // An empty list, a second next-protocol record or any other protocol all end the
            // exchange with NoNtpv4, even if the repeat names NTPv4 again.
            if (protocols.size() != 1 || protocols[0] != kNtsProtocolNtpv4 || protocolAgreed) {
                throw TRecordFault(TNtsFailureReason::NoNtpv4);
            }
            protocolAgreed = true;
            break;
        }
        case kNtsKeError:
            // OneWord may throw MalformedRecord first when the body is not two bytes.
            throw TRecordFault(TNtsFailureReason::ServerError, OneWord(body, "error"));
        case kNtsKeWarning:
            // No warning is defined; one the client does not know ends the exchange.
            throw TRecordFault(TNtsFailureReason::ServerWarning, OneWord(body, "warning"));
        case kNtsKeAeadAlgorithm: {
            const std::vector<std::uint16_t> algorithms = Words(body, "AEAD algorithm");
            if (algorithms.size() != 1 || algorithms[0] != kAeadAesSivCmac256 || aeadAgreed) {
                throw TRecordFault(TNtsFailureReason::NoAlgorithm);
            }
            aeadAgreed = true;
            break;
        }
        case kNtsKeNewCookie:
            if (body.empty()) {
                throw TRecordFault(TNtsFailureReason::EmptyCookie);
            }
            // Cookies past eight are dropped without failing; the end-of-message check needs only
            // one.
            if (response.cookies.size() < kNtsMaxCookies) {
                response.cookies.emplace_back(body.begin(), body.end());
            }
            break;
        case kNtsKeNtpv4Server:
            if (!IsHostText(body)) {
                throw TRecordFault(TNtsFailureReason::NtpServerNotAHostName);
            }
            // A later server or port record replaces an earlier one.
            response.ntpServer = std::string(body.begin(), body.end());
            break;
        case kNtsKeNtpv4Port:
            response.ntpPort = OneWord(body, "NTPv4 port");
            if (*response.ntpPort == 0) {
                throw TRecordFault(TNtsFailureReason::NtpPortZero);
            }
            break;
        default:
            // Unknown records without the critical bit are skipped; their bodies were already
            // checked to lie inside received.
            if (critical) {
                throw TRecordFault(TNtsFailureReason::UnknownCriticalRecord,
                                   static_cast<std::uint16_t>(typeWord & ~kNtsKeCritical));
            }
            break;
        }
    }
}

} // namespace

TNtsKeParse ParseNtsKeResponse(std::span<const std::uint8_t> received) {
    try {
        if (std::optional<TNtsKeResponse> response = ParseRecords(received)) {
            return std::move(*response);
        }
        return TNtsKeIncomplete{};
    } catch (const TRecordFault& fault) {
        // No TRecordFault leaves this function. Host and ntpServer stay empty, and Exchange fills
        // in the host.
        return TNtsFailure{fault.reason, {}, fault.detail, fault.code, {}};
    }
}

} // namespace quorvel
