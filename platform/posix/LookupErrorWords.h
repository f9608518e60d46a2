#pragma once

#include "platform/SystemResult.h"

namespace quorvel {

// A getaddrinfo failure other than "no such name" (EAI_SYSTEM aside, which
// carries errno) in the words the Windows program reports for the same
// cause: Winsock's number and text, so that a lookup fails alike on both.
TSystemError LookupErrorWords(int eaiCode);

} // namespace quorvel
