/*
 * Turns an address into text: IPv4 as four dotted decimal bytes, and IPv6 as eight hexadecimal
 * groups with the longest zero run shortened to "::" and any scope number after "%".
 * BracketedAddressText wraps only the IPv6 form in brackets.
 */
#include "net/AddressText.h"

#include <cstddef>
#include <cstdio>

namespace quorvel {
namespace {

constexpr std::size_t kGroups = 8;

std::string IPv4Text(const TIPAddress& address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address.bytes[0], address.bytes[1],
                  address.bytes[2], address.bytes[3]);
    return text;
}

std::string IPv6Text(const TIPAddress& address) {
    unsigned groups[kGroups];
    for (std::size_t i = 0; i < kGroups; ++i) {
        groups[i] = static_cast<unsigned>(address.bytes[2 * i]) << 8 | address.bytes[2 * i + 1];
    }
    // The longest run of two or more zero groups becomes "::"; of runs as
    // long, the first.
    std::size_t runStart = kGroups;
    // Starting at 1 means a lone zero group never wins, so only runs of two or more qualify. The
    // strict comparison keeps the first of equal runs, so 2001:db8:0:0:1:0:0:1 becomes
    // 2001:db8::1:0:0:1.
    std::size_t runLength = 1;
    for (std::size_t i = 0; i < kGroups;) {
        std::size_t end = i;
        while (end < kGroups && groups[end] == 0) {
            ++end;
        }
        if (end - i > runLength) {
            runStart = i;
            runLength = end - i;
        }
        i = end == i ? i + 1 : end;
    }
    std::string text;
    for (std::size_t i = 0; i < kGroups; ++i) {
        if (i == runStart) {
            text += "::";
            i += runLength - 1;
            continue;
        }
        // No colon follows "::" or starts the text, so a run at the start gives "::1" rather than
        // ":::1".
        if (!text.empty() && text.back() != ':') {
            text += ':';
        }
        char group[5];
        std::snprintf(group, sizeof group, "%x", groups[i]);
        text += group;
    }
    if (address.scopeId != 0) {
        text += '%';
        text += std::to_string(address.scopeId);
    }
    return text;
}

} // namespace

std::string AddressText(const TIPAddress& address) {
    return address.family == TAddressFamily::IPv6 ? IPv6Text(address) : IPv4Text(address);
}

std::string BracketedAddressText(const TIPAddress& address) {
    if (address.family != TAddressFamily::IPv6) {
        return AddressText(address);
    }
    std::string text(1, '[');
    text += AddressText(address);
    text += ']';
    return text;
}

} // namespace quorvel
