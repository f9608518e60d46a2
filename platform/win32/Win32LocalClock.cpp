#include "platform/win32/Win32LocalClock.h"

#include "datetime/DateTimeValue.h"

#include <windows.h>

namespace quorvel {

TDateTime TWin32LocalClock::Now() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return DateTimeFromFields({now.wYear, now.wMonth, now.wDay}, now.wHour, now.wMinute,
                              now.wSecond, now.wMilliseconds);
}

} // namespace quorvel
