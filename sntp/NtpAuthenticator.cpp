/*
 * Gives the words shown for each reason a candidate reply was not taken; Authentic and the Count
 * sentinel get no words.
 */
#include "sntp/NtpAuthenticator.h"

namespace quorvel {

std::string AuthenticityText(TAuthenticity authenticity) {
    switch (authenticity) {
    case TAuthenticity::Authentic:
        return {};
    case TAuthenticity::CookieRefused:
        return "the server could not use the cookie (NTS NAK, which no one vouches for)";
    case TAuthenticity::NoRequestWaiting:
        // Reached when the datagram answers no sealed request still awaiting a reply.
        return "it answers no request still waiting: a copy or a replay";
    case TAuthenticity::TooShort:
        return "it is shorter than an NTP header";
    case TAuthenticity::FieldsMalformed:
        return "its extension fields are malformed";
    case TAuthenticity::OtherRequest:
        return "it carries another request's identifier, or none";
    case TAuthenticity::NoAuthenticator:
        return "it carries no authenticator";
    case TAuthenticity::AuthenticatorMalformed:
        return "its authenticator is malformed";
    case TAuthenticity::TagMismatch:
        return "its authenticator does not verify";
    case TAuthenticity::EncryptedFieldsMalformed:
        return "the fields it encrypts are malformed";
    // Count marks the enum's size, not a reason; it falls through to empty words, as does any
    // value outside the enum.
    case TAuthenticity::Count:
        break;
    }
    return {};
}

} // namespace quorvel
