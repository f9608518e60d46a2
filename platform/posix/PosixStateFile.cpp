#include "platform/posix/PosixStateFile.h"

#include "platform/posix/StateTrust.h"
#include "platform/posix/XdgStateFolder.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdlib>
#include <ctime>
#include <thread>

namespace quorvel {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr std::chrono::milliseconds kLockPoll{2};
// mkostemp's six characters after the file's name.
constexpr std::string_view kTemporaryTail = ".XXXXXX";
// A temporary is written and renamed within moments; one untouched this long
// is no write in progress, even of a window that wrote without the lock.
constexpr std::time_t kStrayAgeSeconds = 60;

std::string_view Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view{} : std::string_view{value};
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

// Each missing folder of the path, made for this user alone as the XDG rule
// asks; folders that exist keep the mode they have, and the program's own
// is then checked before it is used.
bool MakeFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        ::mkdir(folder.substr(0, slash).c_str(), kFolderMode);
    }
    ::mkdir(folder.c_str(), kFolderMode);
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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

// Why the path, as it stands now, is not to be trusted; empty when it is,
// and when there is nothing there.
std::optional<std::string> CheckPath(const std::string& path, TPathFacts::TKind wanted) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return WhyUntrusted(path, FactsOf(info), wanted, ::geteuid());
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

// Another process holding the lock for the whole wait is the one failure
// that is told apart: the caller gives up on what it wanted the lock for.
enum class TLockTaken { Held, Busy, Failed };

TLockTaken TakeLock(int fd, std::chrono::milliseconds wait) {
    const auto giveUp = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return TLockTaken::Held;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return TLockTaken::Failed;
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            return TLockTaken::Busy;
        }
        std::this_thread::sleep_for(kLockPoll);
    }
}

} // namespace

TPosixStateFile::TPosixStateFile(std::string_view name, std::chrono::milliseconds lockWait)
    : folder_(XdgStateFolder(Environment("XDG_STATE_HOME"), Environment("HOME"))), name_(name),
      lockWait_(lockWait) {
    if (!folder_.empty()) {
        path_ = folder_ + "/" + name_;
        lockPath_ = path_ + ".lock";
    }
}

bool TPosixStateFile::FolderTrusted() {
    whyNotUsed_ = CheckPath(folder_, TPathFacts::TKind::Folder);
    return !whyNotUsed_;
}

std::optional<std::string> TPosixStateFile::Read() {
    if (path_.empty() || !FolderTrusted()) {
        return std::nullopt;
    }
    // O_NONBLOCK: a FIFO put where the file should be must not hold up the window.
    const TDescriptor fd(
        ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd.Valid()) {
        // A link is not followed, and says why.
        whyNotUsed_ = CheckPath(path_, TPathFacts::TKind::File);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        return std::nullopt;
    }
    whyNotUsed_ = WhyUntrusted(path_, FactsOf(info), TPathFacts::TKind::File, ::geteuid());
    if (whyNotUsed_ || static_cast<std::uintmax_t>(info.st_size) > kMaxBytes) {
        return std::nullopt;
    }
    // One byte more than allowed, so that a file grown since fstat is seen.
    std::string content(kMaxBytes + 1, '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t got = ::read(fd.Get(), content.data() + filled, content.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    if (filled > kMaxBytes) {
        return std::nullopt;
    }
    content.resize(filled);
    return content;
}

bool TPosixStateFile::Write(std::string_view content) {
    if (path_.empty() || content.size() > kMaxBytes || !MakeFolders(folder_) || !FolderTrusted()) {
        return false;
    }
    // What another user could have put there is not replaced either: the
    // folder is not what it should be.
    whyNotUsed_ = CheckPath(path_, TPathFacts::TKind::File);
    if (whyNotUsed_) {
        return false;
    }
    if (lockHeld_) {
        RemoveStrayTemporaries(folder_, name_);
    }
    // Beside the file, so that the rename stays on one file system; mkostemp
    // makes it with mode 0600.
    std::string temporary = folder_ + "/." + name_ + std::string(kTemporaryTail);
    TDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.Valid()) {
        return false;
    }
    if (!WriteAll(fd.Get(), content) || ::fsync(fd.Get()) != 0 || !fd.Close() ||
        ::rename(temporary.c_str(), path_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder_);
    return true;
}

bool TPosixStateFile::Locked(const std::function<void()>& work) {
    if (lockDepth_ > 0) {
        work();
        return true;
    }
    // Without a folder of the user's own there is no lock file to be had;
    // the work runs unlocked, and finds no file either.
    const TDescriptor fd(
        lockPath_.empty() || !MakeFolders(folder_) || !FolderTrusted()
            ? -1
            : ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kFileMode));
    const TLockTaken taken = fd.Valid() ? TakeLock(fd.Get(), lockWait_) : TLockTaken::Failed;
    if (taken == TLockTaken::Busy) {
        return false;
    }
    ++lockDepth_;
    lockHeld_ = taken == TLockTaken::Held;
    struct TLeave {
        int& depth;
        bool& held;
        ~TLeave() {
            --depth;
            held = false;
        }
    } leave{lockDepth_, lockHeld_};
    work();
    // Closing the descriptor lets go of the lock.
    return true;
}

} // namespace quorvel
