#pragma once

#include "platform/BootIdentity.h"

#include <string>
#include <string_view>

namespace quorvel {

// The kernel's random UUID for this start, /proc/sys/kernel/random/boot_id.
class TProcBootIdentity final : public IBootIdentity {
public:
    static constexpr std::string_view kPath = "/proc/sys/kernel/random/boot_id";
    explicit TProcBootIdentity(std::string path = std::string(kPath)) : path_(std::move(path)) {}
    std::optional<std::string> Read() override;

private:
    std::string path_;
};

// The identity in the file's text: one line of hexadecimal digits and
// dashes; none for anything else.
std::optional<std::string> BootIdentityFromText(std::string_view text);

} // namespace quorvel
