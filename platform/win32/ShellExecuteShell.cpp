#include "platform/win32/ShellExecuteShell.h"

#include "platform/win32/WideText.h"

#include <windows.h>

#include <shellapi.h>

namespace quorvel {

void TShellExecuteShell::OpenUrl(const std::string& address) {
    const std::wstring wide = WideFromUtf8(address);
    // Whether a browser came up is not ours to report; the result is ignored.
    ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace quorvel
