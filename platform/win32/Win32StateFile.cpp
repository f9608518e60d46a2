/*
 * Finds the two folders the state store may use and builds a TStateStore over the Win32 folder
 * calls. The wide paths are converted to UTF-8 for the store, and the store's paths are converted
 * back to wide for callers.
 */
#include "platform/win32/Win32StateFile.h"

#include "platform/win32/WideText.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace quorvel {

std::wstring LocalAppDataFolder() {
    PWSTR known = nullptr;
    std::wstring folder;
    // A failed call and an empty path both leave folder empty. known is freed in every case, since
    // CoTaskMemFree accepts null.
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)) &&
        known != nullptr && *known != L'\0') {
        folder = std::wstring(known) + L"\\Quorvel";
    }
    ::CoTaskMemFree(known);
    return folder;
}

std::wstring TemporaryFallbackFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    // Zero means failure. A length over MAX_PATH is the size the path would need, larger than the
    // buffer.
    if (length == 0 || length > MAX_PATH) {
        return {};
    }
    std::wstring folder(temp, length);
    // The temporary path ends in a backslash. Every trailing one is stripped before the subfolder
    // is added.
    while (!folder.empty() && folder.back() == L'\\') {
        folder.pop_back();
    }
    return folder.empty() ? folder : folder + L"\\Quorvel";
}

TWin32StateFile::TWin32StateFile(std::string_view name, std::chrono::milliseconds lockWait)
    : TWin32StateFile(LocalAppDataFolder(), name, lockWait, TemporaryFallbackFolder()) {}

// Only the main folder carries a reason to give when it is empty. The fallback carries none.
TWin32StateFile::TWin32StateFile(std::wstring folder, std::string_view name,
                                 std::chrono::milliseconds lockWait, std::wstring fallbackFolder)
    : TStateStore(MakeWin32StateFolderCalls(), name,
                  TStateFolder{Utf8FromWide(folder), "the system names no folder for it", false},
                  TStateFolder{Utf8FromWide(fallbackFolder), {}, false}, lockWait) {}

std::wstring TWin32StateFile::Path() const {
    return WideFromUtf8(StateFolder().path);
}

std::wstring TWin32StateFile::LockPath() const {
    return WideFromUtf8(StateFolder().lockPath);
}

} // namespace quorvel
