/*
 * Reads the kernel's boot identity text from a file and accepts it only when it looks like an
 * identity: one trailing newline dropped, at most kMaxLength characters, lowercase hex digits and
 * hyphens only.
 */
#include "platform/posix/ProcBootIdentity.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

namespace quorvel {
namespace {

// A UUID's 36 characters; anything longer is no boot identity.
constexpr std::size_t kMaxLength = 64;

} // namespace

std::optional<std::string> BootIdentityFromText(std::string_view text) {
    // Only one newline is removed; a second newline fails the character check.
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    if (text.empty() || text.size() > kMaxLength) {
        return std::nullopt;
    }
    for (const char c : text) {
        // Uppercase hex is rejected along with every other character.
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (!hex && c != '-') {
            return std::nullopt;
        }
    }
    return std::string(text);
}

std::optional<std::string> TProcBootIdentity::Read() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    // Two bytes beyond the limit let an over-long value show as too long instead of being cut
    // short: 65 characters and a newline read as 66 bytes, and after the newline is stripped, 65
    // exceeds 64.
    std::array<char, kMaxLength + 2> buffer{};
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    if (got <= 0) {
        return std::nullopt;
    }
    return BootIdentityFromText(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
}

} // namespace quorvel
