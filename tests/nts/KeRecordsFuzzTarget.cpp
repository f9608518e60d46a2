// Feeds arbitrary bytes, as a server's key exchange answer, to the record
// parser and checks what must hold whatever the server sends.
#include "nts/NtsError.h"
#include "nts/NtsKeRecords.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    const std::span<const std::uint8_t> received(data, size);
    try {
        const std::optional<TNtsKeResponse> response = ParseNtsKeResponse(received);
        if (!response) {
            return 0;
        }
        // An answer taken has what a query needs, and nothing it cannot use.
        Require(!response->cookies.empty() && response->cookies.size() <= kNtsMaxCookies);
        for (const TNtsCookie& cookie : response->cookies) {
            Require(!cookie.empty() && cookie.size() < size);
        }
        Require(!response->ntpServer || !response->ntpServer->empty());
        Require(!response->ntpPort || *response->ntpPort != 0);
        // More bytes after the end change nothing: the answer stands as it was.
        std::vector<std::uint8_t> longer(received.begin(), received.end());
        longer.push_back(0xFF);
        Require(ParseNtsKeResponse(longer)->cookies == response->cookies);
    } catch (const ENtsError&) {
        // A refusal in words is a fine outcome for any input.
    }
    return 0;
}
