/*
 * Turns a TNtsFailure into the sentence a user reads. NtsFailureText puts "NTS key exchange with
 * HOST failed: " before the phrase ReasonText picks for the reason, filled in with the failure's
 * host, code or detail. WithDetail adds the detail in parentheses only when there is one.
 * NtpServerNotFound is worded by NtsFailureText alone, because its sentence names the NTP server
 * and not a failed exchange. ENtsError's constructor calls NtsFailureText, so the message is fixed
 * when the error is made.
 */
#include "nts/NtsError.h"

#include "nts/NtsKeyExchange.h"

namespace quorvel {
namespace {

// Words for the code of a ServerError failure. Codes the switch does not know are still shown by
// number: code 7 gives "the server reported error 7".
std::string ServerErrorText(std::uint16_t code) {
    // The numbers a server may send in an error record (RFC 8915 section 4.1.3).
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

// With detail "x", "TLS could not be set up" becomes "TLS could not be set up (x)". With no
// detail, the text comes back unchanged.
std::string WithDetail(std::string text, const std::string& detail) {
    return detail.empty() ? text : text + " (" + detail + ")";
}

// What went wrong, as the tail of "NTS key exchange with HOST failed: ...".
std::string ReasonText(const TNtsFailure& f) {
    // Built once for the five certificate cases below; the other reasons leave it unused.
    const std::string certificate = "the certificate of " + f.host;
    switch (f.reason) {
    case TNtsFailureReason::LookupFailed:
        return WithDetail("its name could not be looked up", f.detail);
    case TNtsFailureReason::HostNotFound:
        return "its name has no address";
    case TNtsFailureReason::ConnectFailed:
        // For ConnectFailed, code holds the port, as Run passes it, so port 4460 reads "no
        // connection to its port 4460".
        return WithDetail("no connection to its port " + std::to_string(f.code), f.detail);
    case TNtsFailureReason::DeadlinePassed:
        // The deadline constant is 4000 ms, and integer division by 1000 gives "no complete answer
        // within 4 s".
        return WithDetail("no complete answer within " +
                              std::to_string(kNtsKeyExchangeDeadlineMs / 1000) + " s",
                          f.detail);
    case TNtsFailureReason::TlsSetupFailed:
        return WithDetail("TLS could not be set up", f.detail);
    case TNtsFailureReason::NoTrustedRoots:
        return "the system's trusted certificates could not be read";
    case TNtsFailureReason::CertificateForOtherName:
        return certificate + " is made out to another name";
    case TNtsFailureReason::CertificateExpired:
        return certificate + " has expired";
    case TNtsFailureReason::CertificateNotYetValid:
        return certificate + " is not valid yet";
    case TNtsFailureReason::CertificateUntrusted:
        return certificate + " is not signed by an authority this system trusts";
    case TNtsFailureReason::CertificateRejected:
        return WithDetail(certificate + " was not accepted", f.detail);
    case TNtsFailureReason::HandshakeFailed:
        // HandshakeFailed always gets parentheses: when OpenSSL gave no words, the fallback detail
        // says the connection was closed.
        return WithDetail("the TLS handshake with " + f.host + " failed",
                          f.detail.empty() ? "the connection was closed" : f.detail);
    case TNtsFailureReason::NoNtsKeyExchange:
        return f.host + " does not offer the NTS key exchange";
    case TNtsFailureReason::RequestNotSent:
        return "the key exchange request could not be sent to " + f.host;
    case TNtsFailureReason::ClosedEarly:
        return "the server closed the connection before its answer ended";
    case TNtsFailureReason::BrokeOff:
        return WithDetail("the key exchange with " + f.host + " broke off", f.detail);
    case TNtsFailureReason::AnswerTooLong:
        return "the server's answer has no end";
    case TNtsFailureReason::ServerError:
        return ServerErrorText(f.code);
    case TNtsFailureReason::ServerWarning:
        return "the server sent warning " + std::to_string(f.code);
    case TNtsFailureReason::MalformedRecord:
        // The detail is the record's name as Words or OneWord gave it, e.g. "the server's next
        // protocol record is malformed".
        return "the server's " + f.detail + " record is malformed";
    case TNtsFailureReason::NoNtpv4:
        return "the server agreed to no NTPv4";
    case TNtsFailureReason::NoAlgorithm:
        return "the server agreed to no algorithm for authentication";
    case TNtsFailureReason::NoCookie:
        return "the server sent no cookie";
    case TNtsFailureReason::EmptyCookie:
        return "the server sent an empty cookie";
    case TNtsFailureReason::NtpServerNotAHostName:
        return "the server named an NTP server that is no host name";
    case TNtsFailureReason::NtpPortZero:
        return "the server named port 0 for NTP";
    case TNtsFailureReason::UnknownCriticalRecord:
        // The code is the type with the critical bit already cleared: a type word of 0x8009 is
        // shown as 9.
        return "the server sent a critical record of unknown type " + std::to_string(f.code);
    case TNtsFailureReason::NoKeys:
        return "no keys could be had from the key exchange with " + f.host;
    // NtsFailureText handles this reason before it calls ReasonText, so the empty string returned
    // after the switch is never shown for it.
    case TNtsFailureReason::NtpServerNotFound:
        break;
    }
    return {};
}

} // namespace

std::string NtsFailureText(const TNtsFailure& failure) {
    // The fault lies with the NTP server the exchange named, so the sentence names that server and
    // the key exchange host, without the "failed:" frame.
    if (failure.reason == TNtsFailureReason::NtpServerNotFound) {
        return WithDetail("the NTP server " + failure.ntpServer + " named by the key exchange of " +
                              failure.host + " could not be found",
                          failure.detail);
    }
    // Every other reason shares this prefix, and ReasonText supplies only the tail.
    return "NTS key exchange with " + failure.host + " failed: " + ReasonText(failure);
}

} // namespace quorvel
