#pragma once

#include <string>

namespace quorvel {

// The C library's text for an errno value, safe to call from any thread.
std::string SocketErrorText(int errorNumber);

} // namespace quorvel
