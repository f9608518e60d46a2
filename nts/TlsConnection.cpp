#include "nts/TlsConnection.h"

#include "nts/NtsError.h"
#include "nts/NtsKeRecords.h"
#include "nts/TrustedRoots.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <cstring>

namespace quorvel {
namespace {

constexpr unsigned char kAlpnNtsKe[] = {7, 'n', 't', 's', 'k', 'e', '/', '1'};
constexpr const char* kExporterLabel = "EXPORTER-network-time-security";

struct TContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct TSslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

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

// The verifier's verdict in the user's words, or empty when it passed.
std::string CertificateProblem(long verdict, const std::string& host) {
    const std::string certificate = "the certificate of " + host;
    switch (verdict) {
    case X509_V_OK:
        return {};
    case X509_V_ERR_HOSTNAME_MISMATCH:
        return certificate + " is made out to another name";
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return certificate + " has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return certificate + " is not valid yet";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return certificate + " is not signed by an authority this system trusts";
    default:
        return certificate + " was not accepted (" + X509_verify_cert_error_string(verdict) + ")";
    }
}

} // namespace

struct TTlsConnection::TState {
    std::unique_ptr<SSL_CTX, TContextFree> context;
    std::unique_ptr<SSL, TSslFree> ssl;
};

TTlsConnection::TTlsConnection(TSocketHandle socket, const std::string& host)
    : state_(std::make_unique<TState>()), host_(host) {
    ERR_clear_error();
    state_->context.reset(SSL_CTX_new(TLS_client_method()));
    SSL_CTX* context = state_->context.get();
    if (context == nullptr || SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION) != 1) {
        throw ENtsError("TLS could not be set up: " + OpenSslReason());
    }
    if (!LoadTrustedRoots(context)) {
        throw ENtsError("the system's trusted certificates could not be read");
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    state_->ssl.reset(SSL_new(context));
    SSL* ssl = state_->ssl.get();
    // The name is both what the certificate must carry and what the server
    // is told it is being asked as (SNI).
    if (ssl == nullptr || SSL_set1_host(ssl, host.c_str()) != 1 ||
        SSL_set_tlsext_host_name(ssl, host.c_str()) != 1 ||
        SSL_set_alpn_protos(ssl, kAlpnNtsKe, sizeof kAlpnNtsKe) != 0 ||
        SSL_set_fd(ssl, static_cast<int>(socket)) != 1) {
        throw ENtsError("TLS could not be set up: " + OpenSslReason());
    }
    if (SSL_connect(ssl) != 1) {
        const std::string problem = CertificateProblem(SSL_get_verify_result(ssl), host);
        if (!problem.empty()) {
            throw ENtsError(problem);
        }
        const std::string reason = OpenSslReason();
        throw ENtsError("the TLS handshake with " + host + " failed" +
                        (reason.empty() ? std::string(" (no answer in time, or the connection "
                                                      "was closed)")
                                        : " (" + reason + ")"));
    }
    const unsigned char* protocol = nullptr;
    unsigned int protocolSize = 0;
    SSL_get0_alpn_selected(ssl, &protocol, &protocolSize);
    if (protocolSize != sizeof kAlpnNtsKe - 1 ||
        std::memcmp(protocol, kAlpnNtsKe + 1, protocolSize) != 0) {
        throw ENtsError(host + " does not offer the NTS key exchange");
    }
}

TTlsConnection::~TTlsConnection() {
    // A close notify, as TLS asks; the server has said all it will.
    if (state_->ssl) {
        SSL_shutdown(state_->ssl.get());
    }
}

void TTlsConnection::WriteAll(std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    if (SSL_write_ex(state_->ssl.get(), bytes.data(), bytes.size(), &written) != 1 ||
        written != bytes.size()) {
        throw ENtsError("the key exchange request could not be sent to " + host_);
    }
}

std::size_t TTlsConnection::ReadSome(std::span<std::uint8_t> buffer) {
    std::size_t read = 0;
    if (SSL_read_ex(state_->ssl.get(), buffer.data(), buffer.size(), &read) == 1) {
        return read;
    }
    if (SSL_get_error(state_->ssl.get(), 0) == SSL_ERROR_ZERO_RETURN) {
        return 0;
    }
    throw ENtsError("the key exchange with " + host_ + " broke off, or timed out");
}

TSivKey TTlsConnection::ExportNtsKey(bool serverToClient) {
    // Protocol NTPv4, the algorithm, then which way the key works.
    const std::array<std::uint8_t, 5> context = {kNtsProtocolNtpv4 >> 8, kNtsProtocolNtpv4 & 0xFF,
                                                 kAeadAesSivCmac256 >> 8, kAeadAesSivCmac256 & 0xFF,
                                                 static_cast<std::uint8_t>(serverToClient ? 1 : 0)};
    TSivKey key{};
    if (SSL_export_keying_material(state_->ssl.get(), key.data(), key.size(), kExporterLabel,
                                   std::strlen(kExporterLabel), context.data(), context.size(),
                                   1) != 1) {
        throw ENtsError("no keys could be had from the key exchange with " + host_);
    }
    return key;
}

} // namespace quorvel
