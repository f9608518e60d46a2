// Feeds arbitrary datagrams, as the reply to an NTS request, to the
// extension-field check and checks what must hold whatever a peer sends.
#include "nts/NtsExtensionFields.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace quorvel;

// The request being answered: the seed corpus holds replies sealed for it,
// so the fuzzer starts past the identifier and into the authenticator.
constexpr std::uint8_t kUniqueIdByte = 0xA1;
constexpr std::uint8_t kKeyFirstByte = 100;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    const std::vector<std::uint8_t> uniqueId(kNtsUniqueIdentifierSize, kUniqueIdByte);
    TSivKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(kKeyFirstByte + i);
    }
    std::vector<TNtsCookie> cookies;
    const TAuthenticity verdict = CheckNtsReply(datagram, uniqueId, key, cookies);
    // Nothing of a reply that failed is kept.
    Require(verdict == TAuthenticity::Authentic || cookies.empty());
    for (const TNtsCookie& cookie : cookies) {
        Require(!cookie.empty() && cookie.size() < size);
    }
    // Under another identifier, the same bytes are never ours.
    const std::vector<std::uint8_t> otherId(kNtsUniqueIdentifierSize, kUniqueIdByte + 1);
    std::vector<TNtsCookie> none;
    Require(CheckNtsReply(datagram, otherId, key, none) != TAuthenticity::Authentic);
    Require(none.empty());
    return 0;
}
