#pragma once

#include <string_view>

namespace quorvel {

// A host name as a user may hand it to the system's time service: letters,
// digits and hyphens in dot-separated labels of 1 to 63 characters, at most
// 253 in all, no label starting or ending with a hyphen. Nothing else gets
// near a command line, a registry value or a request of the system.
bool IsPlainHostName(std::string_view host);

} // namespace quorvel
