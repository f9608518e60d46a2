#include "platform/posix/PosixStateFolderCalls.h"

#include "platform/posix/SocketErrorText.h"
#include "platform/posix/StateTrust.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <dirent.h>

#include <ctime>

namespace quorvel {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
// mkostemp's six characters after the file's name.
constexpr std::string_view kTemporaryTail = ".XXXXXX";
// A temporary is written and renamed within moments; one untouched this long
// is no write in progress, even of a window that wrote without the lock.
constexpr std::time_t kStrayAgeSeconds = 60;

// The system's words for an errno value, as a hint's line goes on with them.
std::string Words(int errorNumber) {
    std::string text = SocketErrorText(errorNumber);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

std::string Said(const std::string& path, int errorNumber) {
    return path + ": " + Words(errorNumber);
}

TSystemError ErrorOf(const std::string& path, int errorNumber) {
    return TSystemError{errorNumber, Said(path, errorNumber)};
}

class TDescriptor {
public:
    explicit TDescriptor(int fd) : fd_(fd) {}
    ~TDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    bool Valid() const { return fd_ >= 0; }
    int Get() const { return fd_; }
    // A write can first fail at the close (a full disk on a network file system).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

TPathFacts FactsOf(const struct stat& info) {
    TPathFacts facts;
    if (S_ISLNK(info.st_mode)) {
        facts.kind = TPathFacts::TKind::Link;
    } else if (S_ISDIR(info.st_mode)) {
        facts.kind = TPathFacts::TKind::Folder;
    } else if (S_ISREG(info.st_mode)) {
        facts.kind = TPathFacts::TKind::File;
    }
    facts.ownerUid = info.st_uid;
    facts.mode = info.st_mode & 07777;
    return facts;
}

TFileIdentity IdentityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<std::string> WhyFileUntrusted(const std::string& path, const struct stat& info) {
    return quorvel::WhyUntrusted(path, FactsOf(info), TPathFacts::TKind::File, ::geteuid());
}

bool WriteAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Makes the rename itself last through a power cut; without it the new name
// may be lost, which leaves the old content, so a failure here is no failure.
void SyncFolder(const std::string& folder) {
    const TDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid()) {
        ::fsync(fd.Get());
    }
}

bool IsTemporaryOf(std::string_view entry, std::string_view name) {
    const std::size_t prefix = 1 + name.size();
    if (entry.size() != prefix + kTemporaryTail.size() || entry[0] != '.' ||
        entry.substr(1, name.size()) != name || entry[prefix] != '.') {
        return false;
    }
    for (const char c : entry.substr(prefix + 1)) {
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit) {
            return false;
        }
    }
    return true;
}

// A window killed between making its temporary and renaming it left it
// behind for good. Called under the lock, which every window's write holds
// when it can be had: what is left of a write is then no write in progress.
// A window that could not have the lock writes without it, so a recent
// temporary is left alone too; and only plain files of this user's go.
void RemoveStrayTemporaries(const std::string& folder, std::string_view name) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    const int dirFd = ::dirfd(listing);
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        if (!IsTemporaryOf(entry->d_name, name)) {
            continue;
        }
        struct stat info {};
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            now - info.st_mtime >= kStrayAgeSeconds) {
            ::unlinkat(dirFd, entry->d_name, 0);
        }
    }
    ::closedir(listing);
}

class TFlockFile final : public IStateLockFile {
public:
    explicit TFlockFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    TSystemResult<void> TryLock() override {
        if (::flock(fd_.Get(), LOCK_EX | LOCK_NB) == 0) {
            return {};
        }
        TSystemError error = ErrorOf(path_, errno);
        if (error.number == EWOULDBLOCK || error.number == EINTR) {
            error.kind = TSystemError::TKind::HeldElsewhere;
        }
        return error;
    }
    std::optional<TFileIdentity> Identity() override {
        struct stat info {};
        if (::fstat(fd_.Get(), &info) != 0) {
            return std::nullopt;
        }
        return IdentityOf(info);
    }

private:
    // Closing the descriptor lets go of the lock.
    TDescriptor fd_;
    std::string path_;
};

class TPosixStateFolderCalls final : public IStateFolderCalls {
public:
    char Separator() const override { return '/'; }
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
};

} // namespace

std::shared_ptr<IStateFolderCalls> MakePosixStateFolderCalls() {
    return std::make_shared<TPosixStateFolderCalls>();
}

bool TPosixStateFolderCalls::Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// Each missing folder of the path, made for this user alone as the XDG rule
// asks; folders that exist keep the mode they have, and the program's own
// is then checked before it is used.
std::optional<std::string> TPosixStateFolderCalls::MakeFolder(const std::string& folder,
                                                              bool withParents) {
    for (std::size_t slash = folder.find('/', 1); withParents && slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        ::mkdir(folder.substr(0, slash).c_str(), kFolderMode);
    }
    const int whyNotMade = ::mkdir(folder.c_str(), kFolderMode) == 0 ? 0 : errno;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0) {
        return std::nullopt;
    }
    // "Read-only file system" says more than that the folder is missing.
    return Said(folder, whyNotMade != 0 && whyNotMade != EEXIST ? whyNotMade : errno);
}

std::optional<std::string> TPosixStateFolderCalls::WhyUntrusted(const std::string& path,
                                                                TStateEntry wanted) {
    struct stat info {};
    if (wanted == TStateEntry::Parent) {
        // The path the program's folder is reached by: a link above it is followed.
        if (::stat(path.c_str(), &info) != 0) {
            return std::nullopt;
        }
        return WhyParentUntrusted(path, FactsOf(info), ::geteuid());
    }
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return quorvel::WhyUntrusted(path, FactsOf(info),
                                 wanted == TStateEntry::Folder ? TPathFacts::TKind::Folder
                                                               : TPathFacts::TKind::File,
                                 ::geteuid());
}

std::optional<std::string> TPosixStateFolderCalls::WhyNotWritable(const std::string& folder) {
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0) {
        return Said(folder, errno);
    }
    return std::nullopt;
}

std::optional<std::string> TPosixStateFolderCalls::WhyNoRoom(const std::string& folder,
                                                             std::uint64_t bytes) {
    struct statvfs room {};
    if (::statvfs(folder.c_str(), &room) == 0 &&
        std::uint64_t{room.f_bavail} * room.f_frsize < bytes) {
        return Said(folder, ENOSPC);
    }
    return std::nullopt;
}

std::uint64_t TPosixStateFolderCalls::SizeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

TSystemResult<std::string> TPosixStateFolderCalls::ReadFile(const std::string& path,
                                                            std::size_t maxBytes) {
    // O_NONBLOCK: a FIFO put where the file should be must not hold up the window.
    const TDescriptor fd(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd.Valid()) {
        if (errno == ENOENT) {
            return std::string();
        }
        const int whyNot = errno;
        // A link is not followed, and says why.
        if (std::optional<std::string> why = WhyUntrusted(path, TStateEntry::File)) {
            return TSystemError{0, *why};
        }
        return ErrorOf(path, whyNot);
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        return ErrorOf(path, errno);
    }
    if (std::optional<std::string> why = WhyFileUntrusted(path, info)) {
        return TSystemError{0, *why};
    }
    std::string content(maxBytes, '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t got = ::read(fd.Get(), content.data() + filled, content.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ErrorOf(path, errno);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    return content;
}

TSystemResult<void> TPosixStateFolderCalls::ReplaceContent(const std::string& folder,
                                                           std::string_view name,
                                                           std::string_view content,
                                                           bool removeStrays) {
    if (removeStrays) {
        RemoveStrayTemporaries(folder, name);
    }
    const std::string path = folder + "/" + std::string(name);
    // Beside the file, so that the rename stays on one file system; mkostemp
    // makes it with mode 0600.
    std::string temporary = folder + "/." + std::string(name) + std::string(kTemporaryTail);
    TDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.Valid()) {
        return ErrorOf(folder, errno);
    }
    const bool written = WriteAll(fd.Get(), content) && ::fsync(fd.Get()) == 0 && fd.Close() &&
                         ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!written) {
        const int whyNot = errno;
        ::unlink(temporary.c_str());
        return ErrorOf(path, whyNot);
    }
    SyncFolder(folder);
    return {};
}

TSystemResult<std::unique_ptr<IStateLockFile>>
TPosixStateFolderCalls::OpenLock(const std::string& path) {
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kFileMode);
    if (fd < 0) {
        return ErrorOf(path, errno);
    }
    auto lock = std::make_unique<TFlockFile>(fd, path);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return ErrorOf(path, errno);
    }
    if (std::optional<std::string> why = WhyFileUntrusted(path, info)) {
        return TSystemError{0, *why};
    }
    return std::unique_ptr<IStateLockFile>(std::move(lock));
}

std::optional<TFileIdentity> TPosixStateFolderCalls::IdentityAt(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return IdentityOf(info);
}

} // namespace quorvel
