/*
 * Converts between UTF-16 and UTF-8 with two calls each: one to size the output, one to write it.
 */
#include "platform/win32/WideText.h"

#include <windows.h>

#include <climits>

namespace quorvel {

std::string Utf8FromWide(std::wstring_view text) {
    // Empty input, input too long for the int length the API takes, or a failed conversion all
    // give an empty string.
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    // The length is passed explicitly, so no terminating zero is counted or written.
    const int length = static_cast<int>(text.size());
    const int needed =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return {};
    }
    std::string out(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), needed, nullptr, nullptr);
    return out;
}

std::wstring WideFromUtf8(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (needed <= 0) {
        return {};
    }
    std::wstring out(static_cast<std::size_t>(needed), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), needed);
    return out;
}

} // namespace quorvel
