#pragma once

#include "platform/SystemResult.h"

#include <string>

namespace quorvel {

// Winsock must be started before the first socket call of the process; the
// first call of this does it, later calls cost nothing. A failure is
// returned, and tried again at the next call.
TSystemResult<void> EnsureWinsockStarted();

// The system's text for a Winsock error (WSAGetLastError), without the line
// break FormatMessageW ends it with; empty where the system has none.
std::string SocketErrorText(int errorNumber);

} // namespace quorvel
