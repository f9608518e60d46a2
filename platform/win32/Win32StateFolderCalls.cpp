/*
 * Implements the state store's folder calls on Win32. A file is read only when it is a plain disk
 * file owned by the current user, and links are opened as themselves. Content is replaced by
 * writing a temporary file beside the target and moving it over the old one. Each temporary's name
 * carries the process id and a per-object counter. From these, RemoveStrayTemporaries can tell the
 * leftovers of ended processes from writes still in progress. Locking goes through a separate file
 * held by TLockFileEx, which unlocks its byte when destroyed. Paths arrive in UTF-8 and are
 * widened for each call.
 */
#include "platform/win32/Win32StateFolderCalls.h"

#include "platform/win32/FileOwner.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Winsock.h"

#include <windows.h>

#include <string>

namespace quorvel {
namespace {

// The number of names tried in one write before giving up. Each try takes the next counter value.
constexpr unsigned kTemporaryTries = 100;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Keeps the numeric code alongside the path and its text.
TSystemError ErrorOf(const std::string& path, DWORD error) {
    return TSystemError{static_cast<int>(error),
                        path + ": " + SocketErrorText(static_cast<int>(error))};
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

    // CreateFileW reports failure as INVALID_HANDLE_VALUE, other calls as null, and both count as
    // no handle.
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE Get() const { return handle_; }
    // A write can first fail at the close (a full disk on a network share).
    bool Close() {
        // The handle is marked invalid before closing, so the destructor never closes it a second
        // time, whatever CloseHandle returns.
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

// Why the path as it stands is no plain file to use; empty when it is, or
// when there is nothing there. A link is not followed.
std::optional<std::string> WhyNoPlainFile(const std::string& path) {
    // A path that is missing, or whose attributes cannot be read, counts as nothing there.
    const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return std::nullopt;
    }
    // This check runs before the directory check, so a linked folder is reported as a link.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return path + " is a symbolic link";
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return path + " is a directory";
    }
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return path + " is not a file";
    }
    return std::nullopt;
}

std::optional<TFileIdentity> IdentityOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) {
        return std::nullopt;
    }
    // The volume serial number and the 64-bit file index name the file itself, whatever path
    // reaches it.
    return TFileIdentity{info.dwVolumeSerialNumber,
                         (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

bool WriteAll(HANDLE file, std::string_view content) {
    while (!content.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(content.size()); // at most a state file's size
        // A write that succeeds with zero bytes would loop forever, so it counts as a failure.
        if (!::WriteFile(file, content.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        // After a partial write, the rest is sent in the next round.
        content.remove_prefix(written);
    }
    return true;
}

// CREATE_NEW never opens a temporary that another window is writing.
HANDLE CreateTemporary(const std::wstring& path, unsigned& count, std::wstring& temporary) {
    // For a path folder\state, process id 1234 and counter 7, the name is folder\state.1234-7.tmp.
    // The counter keeps rising across tries and across writes.
    for (unsigned tries = 0; tries < kTemporaryTries; ++tries) {
        temporary = path + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                    std::to_wstring(count++) + L".tmp";
        const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        // Any outcome but ERROR_FILE_EXISTS ends the loop. It yields either a handle, or
        // INVALID_HANDLE_VALUE with the last error still set for the caller to read.
        if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;
}

bool ProcessRuns(DWORD processId) {
    // SYNCHRONIZE is enough access to wait on the process.
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (process == nullptr) {
        // Another user's process is there, only not ours to open.
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    // A zero wait that times out means the process has not ended. An id since reused by another
    // process also counts as running, so its temporary stays.
    const bool runs = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return runs;
}

// A window that ended between writing its temporary and moving it into place
// left it behind. The process named in a temporary's name tells whether it
// can still be a write in progress: only those of ended processes go, with
// the lock or without.
void RemoveStrayTemporaries(const std::wstring& folder, const std::wstring& path) {
    // The file name part of path plus a dot. For folder\state this is "state.".
    const std::wstring prefix = path.substr(folder.size() + 1) + L".";
    WIN32_FIND_DATAW found{};
    // Matches every file named like path.<anything>.tmp. The loop below narrows these to the names
    // this code writes.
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
        // digits is the first non-digit after the prefix. A name counts only with one to ten
        // digits followed by '-'. For state.1234-7.tmp the digits are 1234.
        const std::size_t digits = name.find_first_not_of(L"0123456789", prefix.size());
        if (digits == prefix.size() || digits == std::wstring::npos || name[digits] != L'-' ||
            digits - prefix.size() > 10) {
            continue;
        }
        const unsigned long long processId =
            std::stoull(name.substr(prefix.size(), digits - prefix.size()));
        // Ten digits can exceed a DWORD, so larger ids are skipped instead of truncated.
        if (processId <= MAXDWORD && !ProcessRuns(static_cast<DWORD>(processId))) {
            ::DeleteFileW((folder + L"\\" + name).c_str());
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

class TLockFileEx final : public IStateLockFile {
public:
    TLockFileEx(HANDLE file, std::string path) : file_(file), path_(std::move(path)) {}
    // Unlocks only when TryLock took the lock. The handle itself is closed afterwards, by file_'s
    // destructor.
    ~TLockFileEx() override {
        if (locked_) {
            OVERLAPPED range{};
            ::UnlockFileEx(file_.Get(), 0, 1, 0, &range);
        }
    }
    TLockFileEx(const TLockFileEx&) = delete;
    TLockFileEx& operator=(const TLockFileEx&) = delete;

    // Takes the same one-byte exclusive range the setting mark uses, without waiting.
    TSystemResult<void> TryLock() override {
        OVERLAPPED range{};
        if (::LockFileEx(file_.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                         &range)) {
            locked_ = true;
            return {};
        }
        const DWORD error = ::GetLastError();
        TSystemError failed = ErrorOf(path_, error);
        // Only a lock violation is marked HeldElsewhere. Every other error keeps the kind ErrorOf
        // gave it.
        if (error == ERROR_LOCK_VIOLATION) {
            failed.kind = TSystemError::TKind::HeldElsewhere;
        }
        return failed;
    }
    std::optional<TFileIdentity> Identity() override { return IdentityOf(file_.Get()); }

private:
    THandle file_;
    std::string path_;
    bool locked_ = false;
};

class TWin32StateFolderCalls final : public IStateFolderCalls {
public:
    char Separator() const override { return '\\'; }
    bool Exists(const std::string& path) override;
    std::optional<std::string> MakeFolder(const std::string& folder, bool withParents) override;
    std::optional<std::string> WhyUntrusted(const std::string& path, TStateEntry wanted) override;
    std::optional<std::string> WhyNotWritable(const std::string& folder) override;
    std::optional<std::string> WhyNoRoom(const std::string& folder, std::uint64_t bytes) override;
    std::uint64_t SizeOf(const std::string& path) override;
    TSystemResult<std::string> ReadFile(const std::string& path, std::size_t maxBytes) override;
    TSystemResult<void> ReplaceContent(const std::string& folder, std::string_view name,
                                       std::string_view content, bool removeStrays) override;
    TSystemResult<std::unique_ptr<IStateLockFile>> OpenLock(const std::string& path) override;
    std::optional<TFileIdentity> IdentityAt(const std::string& path) override;

private:
    // The counter for temporary names. Together with the process id, it keeps this object's
    // successive temporaries apart.
    unsigned temporaryCount_ = 0;
};

} // namespace

std::shared_ptr<IStateFolderCalls> MakeWin32StateFolderCalls() {
    return std::make_shared<TWin32StateFolderCalls>();
}

bool TWin32StateFolderCalls::Exists(const std::string& path) {
    // Only ERROR_FILE_NOT_FOUND counts as missing. Any other failure, such as access denied,
    // counts as existing.
    return ::GetFileAttributesW(WideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES ||
           ::GetLastError() != ERROR_FILE_NOT_FOUND;
}

// withParents is ignored, so only the last folder is made. A folder that is already there counts
// as success.
std::optional<std::string> TWin32StateFolderCalls::MakeFolder(const std::string& folder, bool) {
    const std::wstring wide = WideFromUtf8(folder);
    if (::CreateDirectoryW(wide.c_str(), nullptr) != 0 || IsFolder(wide)) {
        return std::nullopt;
    }
    return ErrorOf(folder, ::GetLastError()).text;
}

std::optional<std::string> TWin32StateFolderCalls::WhyUntrusted(const std::string& path,
                                                                TStateEntry wanted) {
    // For a folder, only something there that is not a folder is refused. Nothing there at all is
    // fine.
    if (wanted != TStateEntry::File) {
        const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return path + " is not a folder";
        }
        return std::nullopt;
    }
    if (std::optional<std::string> why = WhyNoPlainFile(path)) {
        return why;
    }
    // What another user wrote there decides nothing, nor is it replaced.
    const THandle existing(::CreateFileW(WideFromUtf8(path).c_str(), READ_CONTROL, kShareAll,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                         nullptr));
    // READ_CONTROL is enough to read the owner. A file that cannot be opened here is not refused
    // by this check.
    if (existing.Valid() && !OwnedByCurrentUser(existing.Get())) {
        return path + " belongs to another user";
    }
    return std::nullopt;
}

// No check is made here. A folder that cannot be written shows up as an error from ReplaceContent.
std::optional<std::string> TWin32StateFolderCalls::WhyNotWritable(const std::string&) {
    return std::nullopt;
}

std::optional<std::string> TWin32StateFolderCalls::WhyNoRoom(const std::string& folder,
                                                             std::uint64_t bytes) {
    ULARGE_INTEGER free{};
    // Only a query that succeeds and shows too little room is refused. A failed query lets the
    // write go ahead.
    if (::GetDiskFreeSpaceExW(WideFromUtf8(folder).c_str(), &free, nullptr, nullptr) &&
        free.QuadPart < bytes) {
        return ErrorOf(folder, ERROR_DISK_FULL).text;
    }
    return std::nullopt;
}

std::uint64_t TWin32StateFolderCalls::SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA file{};
    // A path whose attributes cannot be read reports a size of 0.
    if (!::GetFileAttributesExW(WideFromUtf8(path).c_str(), GetFileExInfoStandard, &file)) {
        return 0;
    }
    return (std::uint64_t{file.nFileSizeHigh} << 32) | file.nFileSizeLow;
}

TSystemResult<std::string> TWin32StateFolderCalls::ReadFile(const std::string& path,
                                                            std::size_t maxBytes) {
    // Others may replace the file while it is open here: FILE_SHARE_DELETE.
    // A link is opened as itself, and then refused, as anything but a plain file is.
    const THandle file(::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            // A missing file, or a missing folder, reads as empty content, not as an error.
            return std::string();
        }
        return ErrorOf(path, error);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return TSystemError{0, path + " is not a file"};
    }
    // Only what this user wrote decides what the window shows.
    if (!OwnedByCurrentUser(file.Get())) {
        return TSystemError{0, path + " belongs to another user"};
    }
    // The buffer holds maxBytes, so a longer file is cut off there. Reaching the end of the file
    // shrinks the result to what was read.
    std::string content(maxBytes, '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        DWORD got = 0;
        if (!::ReadFile(file.Get(), content.data() + filled,
                        static_cast<DWORD>(content.size() - filled), &got, nullptr)) {
            return ErrorOf(path, ::GetLastError());
        }
        // A successful read of zero bytes is the end of the file.
        if (got == 0) {
            break;
        }
        filled += got;
    }
    content.resize(filled);
    return content;
}

TSystemResult<void> TWin32StateFolderCalls::ReplaceContent(const std::string& folder,
                                                           std::string_view name,
                                                           std::string_view content, bool) {
    const std::wstring wideFolder = WideFromUtf8(folder);
    const std::wstring path = wideFolder + L"\\" + WideFromUtf8(name);
    // The leftovers of ended processes are removed before each write.
    RemoveStrayTemporaries(wideFolder, path);
    // Beside the file, so that the move stays on one volume.
    std::wstring temporary;
    THandle file(CreateTemporary(path, temporaryCount_, temporary));
    if (!file.Valid()) {
        return ErrorOf(folder, ::GetLastError());
    }
    // The order matters. The flush and close come before the move, so the data reaches the disk
    // and any error from the close is seen before the new file replaces the old one.
    if (!WriteAll(file.Get(), content) || !::FlushFileBuffers(file.Get()) || !file.Close() ||
        !::MoveFileExW(temporary.c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The error is captured first, since the cleanup calls below would overwrite it.
        const DWORD error = ::GetLastError();
        // The temporary was opened with no sharing, so it must be closed before DeleteFileW can
        // remove it.
        if (file.Valid()) {
            file.Close();
        }
        ::DeleteFileW(temporary.c_str());
        return ErrorOf(Utf8FromWide(path), error);
    }
    return {};
}

TSystemResult<std::unique_ptr<IStateLockFile>>
TWin32StateFolderCalls::OpenLock(const std::string& path) {
    // OPEN_ALWAYS creates the lock file when it is missing. The handle passes to TLockFileEx,
    // which closes it.
    const HANDLE file =
        ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return ErrorOf(path, ::GetLastError());
    }
    return std::unique_ptr<IStateLockFile>(std::make_unique<TLockFileEx>(file, path));
}

std::optional<TFileIdentity> TWin32StateFolderCalls::IdentityAt(const std::string& path) {
    // No access asked: only what the file is, which a folder's handle tells too.
    const THandle file(
        ::CreateFileW(WideFromUtf8(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    // A path that cannot be opened, including a missing one, has no identity.
    if (!file.Valid()) {
        return std::nullopt;
    }
    return IdentityOf(file.Get());
}

} // namespace quorvel
