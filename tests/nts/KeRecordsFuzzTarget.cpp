// Feeds arbitrary bytes, as a server's key exchange answer, to the record
// parser and checks what must hold whatever the server sends.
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
    // A refusal with its reason, or no end yet, is a fine outcome for any input.
    const TNtsKeParse parsed = ParseNtsKeResponse(received);
    const TNtsKeResponse* response = std::get_if<TNtsKeResponse>(&parsed);
    if (response == nullptr) {
        return 0;
    }
    {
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
        const TNtsKeParse again = ParseNtsKeResponse(longer);
        Require(std::holds_alternative<TNtsKeResponse>(again) &&
                std::get<TNtsKeResponse>(again).cookies == response->cookies);
    }
    return 0;
}
