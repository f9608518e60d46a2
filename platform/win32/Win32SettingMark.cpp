/*
 * Takes the setting mark, a lock on setting.lock that lasts as long as the returned hold.
 * TakeInFirstUsable is given the folders and TakeIn. TakeIn makes the folder when it is missing,
 * then opens the file without following links. It checks that the file is a plain disk file owned
 * by the current user. It then tries, without waiting, an exclusive lock on the file's first byte.
 */
#include "platform/win32/Win32SettingMark.h"

#include "platform/win32/FileOwner.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32StateFile.h"
#include "platform/win32/Winsock.h"

#include <windows.h>

#include <optional>

namespace quorvel {
namespace {

// The path in UTF-8, followed by SocketErrorText's text for the error code.
std::string Failure(const std::wstring& path, DWORD error) {
    return Utf8FromWide(path) + ": " + SocketErrorText(static_cast<int>(error));
}

// The mark in one folder, or why that folder cannot hold it.
std::optional<TSettingMarkTaken> TakeIn(const std::wstring& folder, std::string& whyNot) {
    // An empty folder, one the system did not name, gives neither a mark nor a reason.
    if (folder.empty()) {
        return std::nullopt;
    }
    // An existing folder is fine. Any other failure is reported against the folder's path.
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        whyNot = Failure(folder, ::GetLastError());
        return std::nullopt;
    }
    const std::wstring path = folder + L"\\" + TWin32SettingMark::kFileName;
    // A link is opened as itself, and then refused, as anything but a plain file is.
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        whyNot = Failure(path, ::GetLastError());
        return std::nullopt;
    }
    // From here on the hold owns the handle, so every early return below closes it.
    TSettingHold hold([file] { ::CloseHandle(file); });
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
        whyNot = Utf8FromWide(path) + " is not a file";
        return std::nullopt;
    }
    if (!OwnedByCurrentUser(file)) {
        whyNot = Utf8FromWide(path) + " belongs to another user";
        return std::nullopt;
    }
    OVERLAPPED range{};
    // Locks one byte at offset zero, exclusively, and fails at once instead of waiting.
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        const DWORD error = ::GetLastError();
        // A lock violation means another process holds the mark. It is returned as a
        // TSettingMarkTaken, not as nullopt with a reason.
        if (error == ERROR_LOCK_VIOLATION) {
            return TSettingMarkTaken::HeldElsewhere(Utf8FromWide(path) +
                                                    " is held by another setting");
        }
        whyNot = Failure(path, error);
        return std::nullopt;
    }
    // Closing the handle lets go of the lock.
    return TSettingMarkTaken::Held(std::move(hold));
}

} // namespace

// The local application data folder comes first and the temporary fallback second. Either may be
// empty.
TWin32SettingMark::TWin32SettingMark()
    : TWin32SettingMark({LocalAppDataFolder(), TemporaryFallbackFolder()}) {}

TWin32SettingMark::TWin32SettingMark(std::vector<std::wstring> folders)
    : folders_(std::move(folders)) {}

TSettingMarkTaken TWin32SettingMark::Take() {
    return TakeInFirstUsable(folders_, TakeIn, "the system names no folder for it");
}

} // namespace quorvel
