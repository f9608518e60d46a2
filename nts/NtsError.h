#pragma once

#include "net/IdException.h"

#include <cstdint>
#include <string>

namespace quorvel {

// Why an NTS key exchange, or the session it made, gave no keys to use.
enum class TNtsFailureReason {
    LookupFailed,   // the key exchange server's name; detail: the system's words
    HostNotFound,   // the name has no address
    ConnectFailed,  // no address took the connection; detail: the system's words
    DeadlinePassed, // connect, handshake and records took longer than the exchange may
    TlsSetupFailed, // detail: OpenSSL's words
    NoTrustedRoots, // the system's trusted certificates could not be read
    CertificateForOtherName,
    CertificateExpired,
    CertificateNotYetValid,
    CertificateUntrusted,
    CertificateRejected, // detail: the verifier's words
    HandshakeFailed,     // detail: OpenSSL's words, where it had any
    NoNtsKeyExchange,    // the server agreed to no ALPN "ntske/1"
    RequestNotSent,
    ClosedEarly, // the server closed before its end of message
    BrokeOff,    // a read failed; detail: OpenSSL's words
    AnswerTooLong,
    ServerError,     // code: the server's error number
    ServerWarning,   // code: the server's warning number
    MalformedRecord, // detail: which record
    NoNtpv4,
    NoAlgorithm,
    NoCookie,
    EmptyCookie,
    NtpServerNotAHostName,
    NtpPortZero,
    UnknownCriticalRecord, // code: its type
    NoKeys,                // the TLS exporter gave none
    // The NTP server the key exchange named: its name had no address, or
    // the lookup failed (detail: the system's words).
    NtpServerNotFound,
};

struct TNtsFailure {
    TNtsFailureReason reason = TNtsFailureReason::HandshakeFailed;
    // The key exchange server.
    std::string host;
    // The system's, OpenSSL's or the record's own words, where there are any.
    std::string detail;
    // The server's error, warning or record type, where the reason has one.
    std::uint16_t code = 0;
    // NtpServerNotFound: the server the key exchange named.
    std::string ntpServer;
};

// The user's words for a failure: what ended, where, and why.
std::string NtsFailureText(const TNtsFailure& failure);

// Why an authenticated exchange with a time server could not be had, as an
// error of the query; it never falls back to plain NTP. The reason stays
// typed for whoever catches it.
class ENtsError : public EIdException {
public:
    explicit ENtsError(TNtsFailure failure)
        : EIdException(NtsFailureText(failure)), failure_(std::move(failure)) {}
    const TNtsFailure& Failure() const { return failure_; }

private:
    TNtsFailure failure_;
};

} // namespace quorvel
