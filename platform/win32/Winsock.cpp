/*
 * Starts Winsock at most once per process under a mutex, and turns Winsock error numbers into the
 * system's text, which a failed start uses too.
 */
#include "platform/win32/Winsock.h"

#include "platform/win32/WideText.h"

#include <winsock2.h>

#include <windows.h>

#include <mutex>

namespace quorvel {
namespace {

// Started once and left running: the process ends Winsock when it ends.
std::mutex winsockMutex;
bool winsockStarted = false;

} // namespace

TSystemResult<void> EnsureWinsockStarted() {
    // The lock covers the check and the start together, so two threads' first calls cannot both
    // run WSAStartup.
    const std::lock_guard<std::mutex> lock(winsockMutex);
    if (winsockStarted) {
        return {};
    }
    WSADATA data{};
    // WSAStartup returns its error instead of setting WSAGetLastError.
    if (const int error = ::WSAStartup(MAKEWORD(2, 2), &data); error != 0) {
        return TSystemError{error, SocketErrorText(error)};
    }
    winsockStarted = true;
    return {};
}

std::string SocketErrorText(int errorNumber) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, static_cast<DWORD>(errorNumber), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // FormatMessageW allocates the buffer, and it is freed here. A zero length, or no buffer,
    // gives empty text.
    std::wstring message = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
    ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) {
        message.pop_back();
    }
    return Utf8FromWide(message);
}

} // namespace quorvel
