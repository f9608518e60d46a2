#include "nts/NtsExtensionFields.h"

#include "nts/WipeSecret.h"
#include "nts/WireWords.h"

#include <algorithm>
#include <optional>

namespace quorvel {
namespace {

std::size_t PaddedToWord(std::size_t size) {
    return (size + 3) / 4 * 4;
}

void AppendPadded(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.resize(out.size() + PaddedToWord(bytes.size()) - bytes.size(), 0);
}

void AppendField(std::vector<std::uint8_t>& out, std::uint16_t type,
                 std::span<const std::uint8_t> body) {
    Append16(out, type);
    Append16(out, kExtensionFieldHeaderSize + PaddedToWord(body.size()));
    AppendPadded(out, body);
}

struct TField {
    std::uint16_t type = 0;
    std::size_t offset = 0; // of its header, from the start of the datagram
    std::span<const std::uint8_t> body;
};

// The fields from offset on, each checked to lie whole inside bytes; empty
// when one does not. Stops after the first of type stopAfter.
std::optional<std::vector<TField>> ReadFields(std::span<const std::uint8_t> bytes,
                                              std::size_t offset, std::uint16_t stopAfter) {
    std::vector<TField> fields;
    while (offset < bytes.size()) {
        if (bytes.size() - offset < kExtensionFieldHeaderSize) {
            return std::nullopt;
        }
        const std::uint16_t type = Read16(bytes, offset);
        const std::size_t length = Read16(bytes, offset + 2);
        if (length < kExtensionFieldHeaderSize || length % 4 != 0 ||
            length > bytes.size() - offset) {
            return std::nullopt;
        }
        fields.push_back({type, offset,
                          bytes.subspan(offset + kExtensionFieldHeaderSize,
                                        length - kExtensionFieldHeaderSize)});
        offset += length;
        if (type == stopAfter) {
            break;
        }
    }
    return fields;
}

struct TAuthenticator {
    std::span<const std::uint8_t> nonce;
    std::span<const std::uint8_t> ciphertext;
};

std::optional<TAuthenticator> ReadAuthenticator(std::span<const std::uint8_t> body) {
    if (body.size() < 4) {
        return std::nullopt;
    }
    const std::size_t nonceSize = Read16(body, 0);
    const std::size_t ciphertextSize = Read16(body, 2);
    const std::size_t nonceEnd = 4 + PaddedToWord(nonceSize);
    if (nonceEnd > body.size() || PaddedToWord(ciphertextSize) > body.size() - nonceEnd) {
        return std::nullopt;
    }
    return TAuthenticator{body.subspan(4, nonceSize), body.subspan(nonceEnd, ciphertextSize)};
}

} // namespace

std::vector<std::uint8_t> BuildNtsRequest(std::span<const std::uint8_t, kNtpMessageSize> header,
                                          const TNtsRequestParts& parts) {
    std::vector<std::uint8_t> request(header.begin(), header.end());
    AppendField(request, kNtsUniqueIdentifierField, parts.uniqueId);
    AppendField(request, kNtsCookieField, parts.cookie);
    // A placeholder is as long as the cookie, so that the reply, which
    // carries a cookie for each, is no larger than the request. They travel
    // in the clear, under the authenticator: every server takes them so,
    // while some drop a request that encrypts them.
    const std::vector<std::uint8_t> blank(parts.cookie.size(), 0);
    for (std::size_t i = 0; i < std::max<std::size_t>(parts.placeholders, 1); ++i) {
        AppendField(request, kNtsCookiePlaceholderField, blank);
    }
    const std::vector<std::uint8_t> sealed =
        SivSeal(parts.clientToServerKey, parts.nonce, request, {});
    std::vector<std::uint8_t> body;
    Append16(body, parts.nonce.size());
    Append16(body, sealed.size());
    AppendPadded(body, parts.nonce);
    AppendPadded(body, sealed);
    AppendField(request, kNtsAuthenticatorField, body);
    return request;
}

TAuthenticity CheckNtsReply(std::span<const std::uint8_t> datagram,
                            std::span<const std::uint8_t> uniqueId,
                            const TSivKey& serverToClientKey, std::vector<TNtsCookie>& newCookies) {
    if (datagram.size() < kNtpMessageSize) {
        return TAuthenticity::TooShort;
    }
    // Fields after the authenticator are not covered by it: they are not read.
    const std::optional<std::vector<TField>> fields =
        ReadFields(datagram, kNtpMessageSize, kNtsAuthenticatorField);
    if (!fields) {
        return TAuthenticity::FieldsMalformed;
    }
    bool ours = false;
    const TField* authenticator = nullptr;
    for (const TField& field : *fields) {
        if (field.type == kNtsUniqueIdentifierField) {
            ours = std::ranges::equal(field.body, uniqueId);
        } else if (field.type == kNtsAuthenticatorField) {
            authenticator = &field;
        }
    }
    if (!ours) {
        return TAuthenticity::OtherRequest;
    }
    if (authenticator == nullptr) {
        // RFC 8915 section 5.7: the refusal of a cookie is the one reply
        // that comes unauthenticated, since the server has no key for it.
        const TNtpReply header = ReadNtpReply(datagram.first<kNtpMessageSize>());
        return header.stratum == 0 && header.referenceId == kNtsNakKiss
                   ? TAuthenticity::CookieRefused
                   : TAuthenticity::NoAuthenticator;
    }
    const std::optional<TAuthenticator> parts = ReadAuthenticator(authenticator->body);
    if (!parts) {
        return TAuthenticity::AuthenticatorMalformed;
    }
    std::optional<std::vector<std::uint8_t>> plaintext = SivOpen(
        serverToClientKey, parts->nonce, datagram.first(authenticator->offset), parts->ciphertext);
    if (!plaintext) {
        return TAuthenticity::TagMismatch;
    }
    const std::optional<std::vector<TField>> inner = ReadFields(*plaintext, 0, 0xFFFF);
    if (inner) {
        for (const TField& field : *inner) {
            if (field.type == kNtsCookieField && !field.body.empty()) {
                newCookies.emplace_back(field.body.begin(), field.body.end());
            }
        }
    }
    // The cookies it held are secrets; their copies live on, this one goes.
    WipeSecret(*plaintext);
    return inner ? TAuthenticity::Authentic : TAuthenticity::EncryptedFieldsMalformed;
}

} // namespace quorvel
