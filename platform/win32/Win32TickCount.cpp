/*
 * Reads the system's millisecond tick count through GetTickCount64.
 */
#include "platform/win32/Win32TickCount.h"

#include <windows.h>

namespace quorvel {

std::uint64_t TWin32TickCount::TickCount64() {
    return ::GetTickCount64();
}

} // namespace quorvel
