/*
 * Checks a host name one dot-separated label at a time: IsPlainHostName caps the whole length and
 * walks the labels, and IsPlainLabel checks each label's length, its hyphen ends and its
 * characters.
 */
#include "platform/ServerHostName.h"

namespace quorvel {
namespace {

constexpr std::size_t kMaxHostNameLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

// ASCII ranges alone, unaffected by locale, so letters outside ASCII fail.
bool IsLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsPlainLabel(std::string_view label) {
    if (label.empty() || label.size() > kMaxLabelLength || label.front() == '-' ||
        label.back() == '-') {
        return false;
    }
    for (const char c : label) {
        if (!IsLetterOrDigit(c) && c != '-') {
            return false;
        }
    }
    return true;
}

} // namespace

bool IsPlainHostName(std::string_view host) {
    if (host.empty() || host.size() > kMaxHostNameLength) {
        return false;
    }
    for (;;) {
        // With no dot left, substr takes the rest. An empty label fails, so "a..b" and a trailing
        // dot as in "a." are refused.
        const std::size_t dot = host.find('.');
        if (!IsPlainLabel(host.substr(0, dot))) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        host.remove_prefix(dot + 1);
    }
}

} // namespace quorvel
