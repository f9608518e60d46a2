#include "platform/win32/Win32StateFile.h"

#include "platform/win32/FileOwner.h"
#include "platform/win32/WideText.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <thread>

namespace quorvel {
namespace {

constexpr std::chrono::milliseconds kLockPoll{2};
constexpr unsigned kTemporaryTries = 100;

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

TWin32StateFile::TWin32StateFile(std::string_view name, std::chrono::milliseconds lockWait)
    : TWin32StateFile(LocalAppDataFolder(), name, lockWait) {}

TWin32StateFile::TWin32StateFile(std::wstring folder, std::string_view name,
                                 std::chrono::milliseconds lockWait)
    : folder_(std::move(folder)), lockWait_(lockWait) {
    if (!folder_.empty()) {
        path_ = folder_ + L"\\" + WideFromUtf8(name);
        lockPath_ = path_ + L".lock";
    }
}

std::optional<std::string> TWin32StateFile::Read() {
    if (path_.empty()) {
        return std::nullopt;
    }
    // Others may replace the file while it is open here: FILE_SHARE_DELETE.
    // A link is opened as itself, and then refused, as anything but a plain file is.
    const THandle file(::CreateFileW(
        path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.Valid() || ::GetFileType(file.Get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0 ||
        info.nFileSizeHigh != 0 || info.nFileSizeLow > kMaxBytes) {
        return std::nullopt;
    }
    // Only what this user wrote decides what the window shows.
    whyNotUsed_.reset();
    if (!OwnedByCurrentUser(file.Get())) {
        whyNotUsed_ = Utf8FromWide(path_) + " belongs to another user";
        return std::nullopt;
    }
    // One byte more than allowed, so that a file grown since is seen.
    std::string content(kMaxBytes + 1, '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        DWORD got = 0;
        if (!::ReadFile(file.Get(), content.data() + filled,
                        static_cast<DWORD>(content.size() - filled), &got, nullptr)) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    if (filled > kMaxBytes) {
        return std::nullopt;
    }
    content.resize(filled);
    return content;
}

bool TWin32StateFile::Write(std::string_view content) {
    if (path_.empty() || content.size() > kMaxBytes || !MakeFolder(folder_)) {
        return false;
    }
    RemoveStrayTemporaries(folder_, path_);
    // Beside the file, so that the move stays on one volume.
    std::wstring temporary;
    THandle file(CreateTemporary(path_, temporaryCount_, temporary));
    if (!file.Valid()) {
        return false;
    }
    if (!WriteAll(file.Get(), content) || !::FlushFileBuffers(file.Get()) || !file.Close() ||
        !::MoveFileExW(temporary.c_str(), path_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (file.Valid()) {
            file.Close();
        }
        ::DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

bool TWin32StateFile::Locked(const std::function<void()>& work) {
    if (lockDepth_ > 0) {
        work();
        return true;
    }
    // Without the folder there can be no lock file; the work runs unlocked.
    const THandle file(lockPath_.empty() || !MakeFolder(folder_)
                           ? INVALID_HANDLE_VALUE
                           : ::CreateFileW(lockPath_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const TLockTaken taken = file.Valid() ? TakeLock(file.Get(), lockWait_) : TLockTaken::Failed;
    if (taken == TLockTaken::Busy) {
        return false;
    }
    const bool held = taken == TLockTaken::Held;
    ++lockDepth_;
    struct TLeave {
        int& depth;
        HANDLE file;
        bool held;
        ~TLeave() {
            --depth;
            if (held) {
                OVERLAPPED range{};
                ::UnlockFileEx(file, 0, 1, 0, &range);
            }
        }
    } leave{lockDepth_, file.Get(), held};
    work();
    return true;
}

} // namespace quorvel
