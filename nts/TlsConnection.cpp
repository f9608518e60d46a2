/*
 * Runs a TLS 1.3 client handshake over a socket that does not block, in the constructor, with peer
 * verification, the host name check, SNI and ALPN, then writes, reads and exports NTS keys over
 * it. Each OpenSSL call that needs more I/O goes to AwaitRetry, which waits on the socket through
 * the deadline's waiter for the time its clock leaves. Every failure goes through Fail, which
 * throws ENtsError carrying host_. TState holds the context and SSL object with their OpenSSL free
 * functions, so both go when the connection goes.
 */
#include "nts/TlsConnection.h"

#include "nts/NtsKeRecords.h"
#include "nts/TrustedRoots.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <cstring>

namespace quorvel {
namespace {

// ALPN's wire form: a length byte, 7, then the name; SSL_set_alpn_protos takes all of it, while
// the check after the handshake compares from one byte in.
constexpr unsigned char kAlpnNtsKe[] = {7, 'n', 't', 's', 'k', 'e', '/', '1'};
// Passed with its strlen length to the exporter in ExportNtsKey.
constexpr const char* kExporterLabel = "EXPORTER-network-time-security";

struct TContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct TSslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Takes the earliest queued OpenSSL error and clears the rest, so the next call starts with an
// empty queue; empty text when nothing was queued.
std::string OpenSslReason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return {};
    }
    std::array<char, 256> text{};
    ERR_error_string_n(code, text.data(), text.size());
    return text.data();
}

// The verifier's verdict as a reason; empty when it passed.
std::optional<TNtsFailureReason> CertificateProblem(long verdict) {
    // Several ways of failing to reach a trusted root are told as one reason, untrusted; any other
    // verifier code becomes the general rejection.
    switch (verdict) {
    case X509_V_OK:
        return std::nullopt;
    case X509_V_ERR_HOSTNAME_MISMATCH:
        return TNtsFailureReason::CertificateForOtherName;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return TNtsFailureReason::CertificateExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return TNtsFailureReason::CertificateNotYetValid;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return TNtsFailureReason::CertificateUntrusted;
    default:
        return TNtsFailureReason::CertificateRejected;
    }
}

} // namespace

struct TTlsConnection::TState {
    std::unique_ptr<SSL_CTX, TContextFree> context;
    std::unique_ptr<SSL, TSslFree> ssl;
};

void TTlsConnection::Fail(TNtsFailureReason reason, std::string detail) const {
    throw ENtsError(TNtsFailure{reason, host_, std::move(detail), 0, {}});
}

// Only WANT_READ and WANT_WRITE are waited on. The wait is the time left: a deadline at 5000 ms
// with the clock at 4200 gives 800 ms. No time left fails at once, and an empty ready list means
// the wait ran out.
bool TTlsConnection::AwaitRetry(int result, const char* during) {
    const int error = SSL_get_error(state_->ssl.get(), result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
        return false;
    }
    const std::int64_t leftMs = deadline_.atMs - deadline_.clock.NowMs();
    if (leftMs <= 0) {
        Fail(TNtsFailureReason::DeadlinePassed, during);
    }
    const TSocketHandle sockets[] = {socket_};
    const TSystemResult<std::vector<std::size_t>> ready = deadline_.waiter.Wait(
        sockets, error == SSL_ERROR_WANT_READ ? TStreamWait::Readable : TStreamWait::Writable,
        static_cast<int>(leftMs));
    if (!ready.Ok()) {
        Fail(TNtsFailureReason::BrokeOff, ready.Error().text);
    }
    if (ready.Value().empty()) {
        Fail(TNtsFailureReason::DeadlinePassed, during);
    }
    return true;
}

TTlsConnection::TTlsConnection(TSocketHandle socket, const std::string& host, TDeadline deadline)
    : state_(std::make_unique<TState>()), host_(host), socket_(socket), deadline_(deadline) {
    // Cleared first so that OpenSslReason names an error of this setup, not one an earlier call
    // left on this thread.
    ERR_clear_error();
    state_->context.reset(SSL_CTX_new(TLS_client_method()));
    SSL_CTX* context = state_->context.get();
    if (context == nullptr || SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION) != 1) {
        Fail(TNtsFailureReason::TlsSetupFailed, OpenSslReason());
    }
    if (!LoadTrustedRoots(context)) {
        Fail(TNtsFailureReason::NoTrustedRoots);
    }
    // With no callback, a certificate that fails verification fails the handshake; the loop below
    // then reads the verify result to say why.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    state_->ssl.reset(SSL_new(context));
    SSL* ssl = state_->ssl.get();
    // The name is both what the certificate must carry and what the server
    // is told it is being asked as (SNI).
    if (ssl == nullptr || SSL_set1_host(ssl, host.c_str()) != 1 ||
        SSL_set_tlsext_host_name(ssl, host.c_str()) != 1 ||
        SSL_set_alpn_protos(ssl, kAlpnNtsKe, sizeof kAlpnNtsKe) != 0 ||
        SSL_set_fd(ssl, static_cast<int>(socket)) != 1) {
        Fail(TNtsFailureReason::TlsSetupFailed, OpenSslReason());
    }
    // On a socket that does not block, SSL_connect returns whenever it needs I/O; the loop waits
    // and calls again until the handshake completes or fails.
    for (;;) {
        const int result = SSL_connect(ssl);
        if (result == 1) {
            break;
        }
        if (AwaitRetry(result, "during the TLS handshake")) {
            continue;
        }
        // A verify result other than OK means the certificate failed the handshake; otherwise
        // OpenSSL's queued reason is given.
        if (const std::optional<TNtsFailureReason> problem =
                CertificateProblem(SSL_get_verify_result(ssl))) {
            Fail(*problem, X509_verify_cert_error_string(SSL_get_verify_result(ssl)));
        }
        Fail(TNtsFailureReason::HandshakeFailed, OpenSslReason());
    }
    const unsigned char* protocol = nullptr;
    unsigned int protocolSize = 0;
    SSL_get0_alpn_selected(ssl, &protocol, &protocolSize);
    // A server that picks no protocol leaves protocolSize at 0, which fails here just as a
    // different name does.
    if (protocolSize != sizeof kAlpnNtsKe - 1 ||
        std::memcmp(protocol, kAlpnNtsKe + 1, protocolSize) != 0) {
        Fail(TNtsFailureReason::NoNtsKeyExchange);
    }
}

TTlsConnection::~TTlsConnection() {
    // A close notify, as TLS asks, sent if it can go at once: the server has
    // said all it will, and nothing waits for it.
    if (state_->ssl) {
        // Its result is not checked and nothing is thrown, so the destructor ends either way.
        SSL_shutdown(state_->ssl.get());
    }
}

void TTlsConnection::WriteAll(std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    for (;;) {
        // A retry passes the same whole span again, as OpenSSL expects after WANT_READ or
        // WANT_WRITE; success with fewer bytes written is not continued but fails.
        const int result = SSL_write_ex(state_->ssl.get(), bytes.data(), bytes.size(), &written);
        if (result == 1 && written == bytes.size()) {
            return;
        }
        if (result != 1 && AwaitRetry(result, "while the request was sent")) {
            continue;
        }
        Fail(TNtsFailureReason::RequestNotSent);
    }
}

std::size_t TTlsConnection::ReadSome(std::span<std::uint8_t> buffer) {
    std::size_t read = 0;
    for (;;) {
        const int result = SSL_read_ex(state_->ssl.get(), buffer.data(), buffer.size(), &read);
        if (result == 1) {
            return read;
        }
        // The server's close notify ends reading with 0; any other error that waiting cannot mend
        // is BrokeOff.
        if (SSL_get_error(state_->ssl.get(), result) == SSL_ERROR_ZERO_RETURN) {
            return 0;
        }
        if (!AwaitRetry(result, "while its records came")) {
            Fail(TNtsFailureReason::BrokeOff, OpenSslReason());
        }
    }
}

TSivKey TTlsConnection::ExportNtsKey(bool serverToClient) {
    // Protocol NTPv4, the algorithm, then which way the key works.
    const std::array<std::uint8_t, 5> context = {kNtsProtocolNtpv4 >> 8, kNtsProtocolNtpv4 & 0xFF,
                                                 kAeadAesSivCmac256 >> 8, kAeadAesSivCmac256 & 0xFF,
                                                 static_cast<std::uint8_t>(serverToClient ? 1 : 0)};
    // The context is the protocol and algorithm as big-endian pairs, then 0 for the
    // client-to-server key or 1 for the other; the last argument makes the exporter use that
    // context.
    TSivKey key{};
    if (SSL_export_keying_material(state_->ssl.get(), key.data(), key.size(), kExporterLabel,
                                   std::strlen(kExporterLabel), context.data(), context.size(),
                                   1) != 1) {
        Fail(TNtsFailureReason::NoKeys);
    }
    return key;
}

} // namespace quorvel
