#include "platform/win32/Win32StateFile.h"

#include "platform/StateCarriedBack.h"
#include "platform/win32/FileOwner.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Winsock.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <thread>

namespace quorvel {
namespace {

constexpr std::chrono::milliseconds kLockPoll{2};
constexpr unsigned kTemporaryTries = 100;
// Room a new record needs beside the old one, above the old one's size.
constexpr ULONGLONG kRoomMarginBytes = 4096;

TSystemError ErrorOf(const std::wstring& path, DWORD error) {
    return TSystemError{static_cast<int>(error),
                        Utf8FromWide(path) + ": " + SocketErrorText(static_cast<int>(error))};
}

TSystemError Refusal(std::string words) {
    return TSystemError{0, std::move(words)};
}

class THandle {
public:
    explicit THandle(HANDLE handle) : handle_(handle) {}
    ~THandle() {
        if (Valid()) {
            ::CloseHandle(handle_);
        }
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;

    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE Get() const { return handle_; }
    // A write can first fail at the close (a full disk on a network share).
    bool Close() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MakeFolder(const std::wstring& folder) {
    return ::CreateDirectoryW(folder.c_str(), nullptr) != 0 || IsFolder(folder);
}

// Why the path as it stands is no plain file to use; empty when it is, or
// when there is nothing there. A link is not followed.
std::optional<std::string> WhyNoPlainFile(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return std::nullopt;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return Utf8FromWide(path) + " is a symbolic link";
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Utf8FromWide(path) + " is a directory";
    }
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return Utf8FromWide(path) + " is not a file";
    }
    return std::nullopt;
}

// Why the place cannot be used as it stands now; empty when it can. Every
// window asks this of the same folder, so they choose alike.
std::optional<std::string> WhyNotUsable(const TWin32StateFile::TPlace& place, bool make) {
    if (place.folder.empty()) {
        return "the system names no folder for it";
    }
    if (!IsFolder(place.folder)) {
        if (!make && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
            return std::nullopt;
        }
        if (!make || !MakeFolder(place.folder)) {
            return ErrorOf(place.folder, ::GetLastError()).text;
        }
    }
    for (const std::wstring* path : {&place.path, &place.lockPath}) {
        if (std::optional<std::string> why = WhyNoPlainFile(*path)) {
            return why;
        }
    }
    // What another user wrote there decides nothing, nor is it replaced.
    const THandle existing(::CreateFileW(
        place.path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (existing.Valid() && !OwnedByCurrentUser(existing.Get())) {
        return Utf8FromWide(place.path) + " belongs to another user";
    }
    ULARGE_INTEGER free{};
    WIN32_FILE_ATTRIBUTE_DATA file{};
    const ULONGLONG size = ::GetFileAttributesExW(place.path.c_str(), GetFileExInfoStandard, &file)
                               ? (ULONGLONG{file.nFileSizeHigh} << 32) | file.nFileSizeLow
                               : 0;
    if (::GetDiskFreeSpaceExW(place.folder.c_str(), &free, nullptr, nullptr) &&
        free.QuadPart < size + kRoomMarginBytes) {
        return ErrorOf(place.folder, ERROR_DISK_FULL).text;
    }
    return std::nullopt;
}

TWin32StateFile::TPlace PlaceIn(std::wstring folder, std::string_view name) {
    TWin32StateFile::TPlace place;
    if (!folder.empty()) {
        place.folder = std::move(folder);
        place.path = place.folder + L"\\" + WideFromUtf8(name);
        place.lockPath = place.path + L".lock";
    }
    return place;
}

bool WriteAll(HANDLE file, std::string_view content) {
    while (!content.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(content.size()); // at most kMaxBytes
        if (!::WriteFile(file, content.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        content.remove_prefix(written);
    }
    return true;
}

// CREATE_NEW never opens a temporary that another window is writing.
HANDLE CreateTemporary(const std::wstring& path, unsigned& count, std::wstring& temporary) {
    for (unsigned tries = 0; tries < kTemporaryTries; ++tries) {
        temporary = path + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                    std::to_wstring(count++) + L".tmp";
        const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;
}

bool ProcessRuns(DWORD processId) {
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (process == nullptr) {
        // Another user's process is there, only not ours to open.
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    const bool runs = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return runs;
}

// A window that ended between writing its temporary and moving it into place
// left it behind. The process named in a temporary's name tells whether it
// can still be a write in progress: only those of ended processes go.
void RemoveStrayTemporaries(const std::wstring& folder, const std::wstring& path) {
    const std::wstring prefix = path.substr(folder.size() + 1) + L".";
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((path + L".*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        // The pattern also matches short names; only our own names count.
        const std::wstring name = found.cFileName;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            continue;
        }
        const std::size_t digits = name.find_first_not_of(L"0123456789", prefix.size());
        if (digits == prefix.size() || digits == std::wstring::npos || name[digits] != L'-' ||
            digits - prefix.size() > 10) {
            continue;
        }
        const unsigned long long processId =
            std::stoull(name.substr(prefix.size(), digits - prefix.size()));
        if (processId <= MAXDWORD && !ProcessRuns(static_cast<DWORD>(processId))) {
            ::DeleteFileW((folder + L"\\" + name).c_str());
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

// Another process holding the lock for the whole wait is the one failure
// that is told apart: the caller gives up on what it wanted the lock for.
enum class TLockTaken { Held, Busy, Failed };

TLockTaken TakeLock(HANDLE file, std::chrono::milliseconds wait) {
    const auto giveUp = std::chrono::steady_clock::now() + wait;
    for (;;) {
        OVERLAPPED range{};
        if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                         &range)) {
            return TLockTaken::Held;
        }
        if (::GetLastError() != ERROR_LOCK_VIOLATION) {
            return TLockTaken::Failed;
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            return TLockTaken::Busy;
        }
        std::this_thread::sleep_for(kLockPoll);
    }
}

} // namespace

std::wstring LocalAppDataFolder() {
    PWSTR known = nullptr;
    std::wstring folder;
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
    if (length == 0 || length > MAX_PATH) {
        return {};
    }
    std::wstring folder(temp, length);
    while (!folder.empty() && folder.back() == L'\\') {
        folder.pop_back();
    }
    return folder.empty() ? folder : folder + L"\\Quorvel";
}

TWin32StateFile::TWin32StateFile(std::string_view name, std::chrono::milliseconds lockWait)
    : TWin32StateFile(LocalAppDataFolder(), name, lockWait, TemporaryFallbackFolder()) {}

TWin32StateFile::TWin32StateFile(std::wstring folder, std::string_view name,
                                 std::chrono::milliseconds lockWait, std::wstring fallbackFolder)
    : places_{PlaceIn(std::move(folder), name), PlaceIn(std::move(fallbackFolder), name)},
      lockWait_(lockWait) {}

const TWin32StateFile::TPlace* TWin32StateFile::ChoosePlace(std::string& whyNoPlace) {
    for (const TPlace& place : places_) {
        if (place.folder.empty() && &place != &places_[0]) {
            continue;
        }
        const std::optional<std::string> why = WhyNotUsable(place, false);
        if (!why) {
            return &place;
        }
        whyNoPlace += (whyNoPlace.empty() ? "" : "; ") + *why;
    }
    return nullptr;
}

TSystemResult<std::string> TWin32StateFile::Read() {
    if (lockedPlace_ != nullptr) {
        return ReadCarryingBack(*lockedPlace_);
    }
    std::string whyNoPlace;
    const TPlace* place = ChoosePlace(whyNoPlace);
    if (place == nullptr) {
        return Refusal(whyNoPlace);
    }
    return ReadCarryingBack(*place);
}

TSystemResult<std::string> TWin32StateFile::ReadCarryingBack(const TPlace& place) {
    return quorvel::ReadCarryingBack(
        place, places_[0], places_[1], [this](const TPlace& in) { return ReadIn(in); },
        [](const TPlace& in) { return WhyNotUsable(in, false); });
}

TSystemResult<std::string> TWin32StateFile::ReadIn(const TPlace& place) {
    // Others may replace the file while it is open here: FILE_SHARE_DELETE.
    // A link is opened as itself, and then refused, as anything but a plain file is.
    const THandle file(::CreateFileW(
        place.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return std::string();
        }
        return ErrorOf(place.path, error);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return Refusal(Utf8FromWide(place.path) + " is not a file");
    }
    if (info.nFileSizeHigh != 0 || info.nFileSizeLow > kMaxBytes) {
        return Refusal(Utf8FromWide(place.path) + " is larger than a state file can be");
    }
    // Only what this user wrote decides what the window shows.
    if (!OwnedByCurrentUser(file.Get())) {
        return Refusal(Utf8FromWide(place.path) + " belongs to another user");
    }
    // One byte more than allowed, so that a file grown since is seen.
    std::string content(kMaxBytes + 1, '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        DWORD got = 0;
        if (!::ReadFile(file.Get(), content.data() + filled,
                        static_cast<DWORD>(content.size() - filled), &got, nullptr)) {
            return ErrorOf(place.path, ::GetLastError());
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    if (filled > kMaxBytes) {
        return Refusal(Utf8FromWide(place.path) + " is larger than a state file can be");
    }
    content.resize(filled);
    return content;
}

TSystemResult<void> TWin32StateFile::Write(std::string_view content) {
    if (content.size() > kMaxBytes) {
        return Refusal("the content is larger than a state file can be");
    }
    if (lockedPlace_ != nullptr) {
        return WriteIn(*lockedPlace_, content);
    }
    std::string whyNoPlace;
    const TPlace* place = ChoosePlace(whyNoPlace);
    if (place == nullptr) {
        return Refusal(whyNoPlace);
    }
    return WriteIn(*place, content);
}

TSystemResult<void> TWin32StateFile::WriteIn(const TPlace& place, std::string_view content) {
    if (!MakeFolder(place.folder)) {
        return ErrorOf(place.folder, ::GetLastError());
    }
    RemoveStrayTemporaries(place.folder, place.path);
    // Beside the file, so that the move stays on one volume.
    std::wstring temporary;
    THandle file(CreateTemporary(place.path, temporaryCount_, temporary));
    if (!file.Valid()) {
        return ErrorOf(place.folder, ::GetLastError());
    }
    if (!WriteAll(file.Get(), content) || !::FlushFileBuffers(file.Get()) || !file.Close() ||
        !::MoveFileExW(temporary.c_str(), place.path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        if (file.Valid()) {
            file.Close();
        }
        ::DeleteFileW(temporary.c_str());
        return ErrorOf(place.path, error);
    }
    return {};
}

TStateLockOutcome TWin32StateFile::Locked(const std::function<void()>& work) {
    if (lockDepth_ > 0) {
        work();
        return lockedOutcome_;
    }
    std::optional<std::string> whyNotStateFolder;
    std::string whyNoPlace;
    for (const TPlace& place : places_) {
        if (place.folder.empty() && &place != &places_[0]) {
            continue;
        }
        std::optional<std::string> why = WhyNotUsable(place, true);
        if (!why) {
            const THandle file(::CreateFileW(
                place.lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            const TLockTaken taken =
                file.Valid() ? TakeLock(file.Get(), lockWait_) : TLockTaken::Failed;
            const DWORD error = ::GetLastError();
            if (taken == TLockTaken::Busy) {
                return TStateLockFailure{TStateLockFailure::TReason::HeldElsewhere,
                                         Utf8FromWide(place.lockPath) +
                                             " is locked by another program"};
            }
            if (taken == TLockTaken::Held) {
                lockedOutcome_ = TStatePlace::In(whyNotStateFolder, Utf8FromWide(place.folder));
                ++lockDepth_;
                lockedPlace_ = &place;
                struct TLeave {
                    int& depth;
                    const TPlace*& place;
                    HANDLE file;
                    ~TLeave() {
                        --depth;
                        place = nullptr;
                        OVERLAPPED range{};
                        ::UnlockFileEx(file, 0, 1, 0, &range);
                    }
                } leave{lockDepth_, lockedPlace_, file.Get()};
                work();
                return lockedOutcome_;
            }
            why = ErrorOf(place.lockPath, error).text;
        }
        if (&place == &places_[0]) {
            whyNotStateFolder = why;
        }
        whyNoPlace += (whyNoPlace.empty() ? "" : "; ") + *why;
    }
    return TStateLockFailure{TStateLockFailure::TReason::NoPlace, whyNoPlace};
}

} // namespace quorvel
