#include "platform/posix/PosixStateFile.h"

#include "platform/StateCarriedBack.h"
#include "platform/posix/SocketErrorText.h"
#include "platform/posix/StateTrust.h"
#include "platform/posix/XdgStateFolder.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
// Room a new record needs beside the old one, above the old one's size.
constexpr std::uintmax_t kRoomMarginBytes = 4096;

std::string_view Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view{} : std::string_view{value};
}

// The system's words for an errno value, as a hint's line goes on with them.
std::string Words(int errorNumber) {
    std::string text = SocketErrorText(errorNumber);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

TSystemError ErrorOf(const std::string& path, int errorNumber) {
    return TSystemError{errorNumber, path + ": " + Words(errorNumber)};
}

TSystemError Refusal(std::string words) {
    return TSystemError{0, std::move(words)};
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
// Why the folder is not there when that cannot be mended; empty once it is.
std::optional<std::string> MakeFolders(const std::string& folder, bool withParents) {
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
    return folder + ": " + Words(whyNotMade != 0 && whyNotMade != EEXIST ? whyNotMade : errno);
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
// and when there is nothing there. A link is not followed.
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

// Why work cannot go on in the folder, as it stands now; empty when it can.
// Every window asks this of the same folder, so they choose alike. Only a
// write makes the folder: a read of one still to be made finds nothing.
std::optional<std::string> WhyNotUsable(const TPosixStateFile::TPlace& place, bool make) {
    if (place.folder.empty()) {
        return place.whyNone;
    }
    struct stat folder {};
    if (!make && ::lstat(place.folder.c_str(), &folder) != 0 && errno == ENOENT) {
        return std::nullopt;
    }
    if (std::optional<std::string> why = MakeFolders(place.folder, place.makeParents)) {
        return why;
    }
    for (const auto& [path, kind] : {std::pair{&place.folder, TPathFacts::TKind::Folder},
                                     std::pair{&place.path, TPathFacts::TKind::File},
                                     std::pair{&place.lockPath, TPathFacts::TKind::File}}) {
        if (std::optional<std::string> why = CheckPath(*path, kind)) {
            return why;
        }
    }
    if (::faccessat(AT_FDCWD, place.folder.c_str(), W_OK, AT_EACCESS) != 0) {
        return place.folder + ": " + Words(errno);
    }
    struct statvfs room {};
    struct stat file {};
    const std::uintmax_t needed =
        kRoomMarginBytes + (::lstat(place.path.c_str(), &file) == 0 ? file.st_size : 0);
    if (::statvfs(place.folder.c_str(), &room) == 0 &&
        std::uintmax_t{room.f_bavail} * room.f_frsize < needed) {
        return place.folder + ": " + Words(ENOSPC);
    }
    return std::nullopt;
}

TPosixStateFile::TPlace PlaceIn(std::string folder, std::string_view name, bool makeParents,
                                std::string whyNone) {
    TPosixStateFile::TPlace place;
    place.makeParents = makeParents;
    if (folder.empty()) {
        place.whyNone = std::move(whyNone);
        return place;
    }
    place.folder = std::move(folder);
    place.path = place.folder + "/" + std::string(name);
    place.lockPath = place.path + ".lock";
    return place;
}

} // namespace

TPosixStateFile::TPosixStateFile(std::string_view name, std::chrono::milliseconds lockWait)
    : name_(name), places_{PlaceIn(
                               XdgStateFolder(Environment("XDG_STATE_HOME"), Environment("HOME")),
                               name, true,
                               "neither XDG_STATE_HOME nor HOME names an absolute folder"),
                           PlaceIn(XdgRuntimeFolder(Environment("XDG_RUNTIME_DIR"), ::geteuid()),
                                   name, false, {})},
      lockWait_(lockWait) {}

const TPosixStateFile::TPlace* TPosixStateFile::ChoosePlace(bool make, std::string& whyNoPlace) {
    for (const TPlace& place : places_) {
        const std::optional<std::string> why = WhyNotUsable(place, make);
        if (!why) {
            return &place;
        }
        whyNoPlace += (whyNoPlace.empty() ? "" : "; ") + *why;
    }
    return nullptr;
}

TSystemResult<std::string> TPosixStateFile::Read() {
    if (lockedPlace_ != nullptr) {
        return ReadCarryingBack(*lockedPlace_);
    }
    std::string whyNoPlace;
    const TPlace* place = ChoosePlace(false, whyNoPlace);
    if (place == nullptr) {
        return Refusal(whyNoPlace);
    }
    return ReadCarryingBack(*place);
}

TSystemResult<std::string> TPosixStateFile::ReadCarryingBack(const TPlace& place) {
    return quorvel::ReadCarryingBack(
        place, places_[0], places_[1], [this](const TPlace& in) { return ReadIn(in); },
        [](const TPlace& in) { return WhyNotUsable(in, false); });
}

TSystemResult<std::string> TPosixStateFile::ReadIn(const TPlace& place) {
    // O_NONBLOCK: a FIFO put where the file should be must not hold up the window.
    const TDescriptor fd(
        ::open(place.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd.Valid()) {
        if (errno == ENOENT) {
            return std::string();
        }
        const int whyNot = errno;
        // A link is not followed, and says why.
        if (std::optional<std::string> why = CheckPath(place.path, TPathFacts::TKind::File)) {
            return Refusal(*why);
        }
        return ErrorOf(place.path, whyNot);
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        return ErrorOf(place.path, errno);
    }
    if (std::optional<std::string> why =
            WhyUntrusted(place.path, FactsOf(info), TPathFacts::TKind::File, ::geteuid())) {
        return Refusal(*why);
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
            return ErrorOf(place.path, errno);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    if (filled > kMaxBytes) {
        return Refusal(place.path + " is larger than a state file can be");
    }
    content.resize(filled);
    return content;
}

TSystemResult<void> TPosixStateFile::Write(std::string_view content) {
    if (content.size() > kMaxBytes) {
        return Refusal("the content is larger than a state file can be");
    }
    if (lockedPlace_ != nullptr) {
        return WriteIn(*lockedPlace_, content);
    }
    std::string whyNoPlace;
    const TPlace* place = ChoosePlace(true, whyNoPlace);
    if (place == nullptr) {
        return Refusal(whyNoPlace);
    }
    return WriteIn(*place, content);
}

TSystemResult<void> TPosixStateFile::WriteIn(const TPlace& place, std::string_view content) {
    // What another user could have put there since the place was chosen is
    // not replaced either.
    for (const auto& [path, kind] : {std::pair{&place.folder, TPathFacts::TKind::Folder},
                                     std::pair{&place.path, TPathFacts::TKind::File}}) {
        if (std::optional<std::string> why = CheckPath(*path, kind)) {
            return Refusal(*why);
        }
    }
    if (lockedPlace_ == &place) {
        RemoveStrayTemporaries(place.folder, name_);
    }
    // Beside the file, so that the rename stays on one file system; mkostemp
    // makes it with mode 0600.
    std::string temporary = place.folder + "/." + name_ + std::string(kTemporaryTail);
    TDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.Valid()) {
        return ErrorOf(place.folder, errno);
    }
    const bool written = WriteAll(fd.Get(), content) && ::fsync(fd.Get()) == 0 && fd.Close() &&
                         ::rename(temporary.c_str(), place.path.c_str()) == 0;
    if (!written) {
        const int whyNot = errno;
        ::unlink(temporary.c_str());
        return ErrorOf(place.path, whyNot);
    }
    SyncFolder(place.folder);
    return {};
}

TStateLockOutcome TPosixStateFile::Locked(const std::function<void()>& work) {
    if (lockDepth_ > 0) {
        work();
        return lockedOutcome_;
    }
    std::optional<std::string> whyNotStateFolder;
    std::string whyNoPlace;
    for (const TPlace& place : places_) {
        std::optional<std::string> why = WhyNotUsable(place, true);
        if (!why) {
            const TDescriptor fd(::open(place.lockPath.c_str(),
                                        O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                                        kFileMode));
            struct stat info {};
            if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0) {
                why = place.lockPath + ": " + Words(errno);
            } else if (std::optional<std::string> untrusted = WhyUntrusted(
                           place.lockPath, FactsOf(info), TPathFacts::TKind::File, ::geteuid())) {
                why = untrusted;
            } else {
                switch (TakeLock(fd.Get(), lockWait_)) {
                case TLockTaken::Busy:
                    return TStateLockFailure{TStateLockFailure::TReason::HeldElsewhere,
                                             place.lockPath + " is locked by another program"};
                case TLockTaken::Failed:
                    why = place.lockPath + ": " + Words(errno);
                    break;
                case TLockTaken::Held: {
                    lockedOutcome_ = TStatePlace::In(whyNotStateFolder, place.folder);
                    ++lockDepth_;
                    lockedPlace_ = &place;
                    struct TLeave {
                        int& depth;
                        const TPlace*& place;
                        ~TLeave() {
                            --depth;
                            place = nullptr;
                        }
                    } leave{lockDepth_, lockedPlace_};
                    work();
                    // Closing the descriptor lets go of the lock.
                    return lockedOutcome_;
                }
                }
            }
        }
        if (&place == &places_[0]) {
            whyNotStateFolder = why;
        }
        whyNoPlace += (whyNoPlace.empty() ? "" : "; ") + *why;
    }
    return TStateLockFailure{TStateLockFailure::TReason::NoPlace, whyNoPlace};
}

} // namespace quorvel
