/*
 * Takes an exclusive, non-blocking flock on a lock file, trying the state folder first and then
 * the runtime folder. For each folder, the folder is created with mode 0700 and checked with lstat
 * against the effective user. Next the file is opened without following links, checked through its
 * descriptor, locked, and confirmed to still be the file at the path. The descriptor lives in a
 * TSettingHold, which closes it and so releases the lock when the hold ends.
 */
#include "platform/posix/PosixSettingMark.h"

#include "platform/posix/SocketErrorText.h"
#include "platform/posix/StateTrust.h"
#include "platform/posix/XdgStateFolder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace quorvel {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
// A lock file replaced between its open and its lock is opened again; a
// path that keeps changing under us is not used.
constexpr int kOpenTries = 3;

// An unset variable gives an empty string, which later yields an empty folder path.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string Failure(const std::string& path, int errorNumber) {
    return path + ": " + SocketErrorText(errorNumber);
}

// The link test comes first because lstat describes a link itself rather than its target.
TPathFacts::TKind KindOf(mode_t mode) {
    if (S_ISLNK(mode)) {
        return TPathFacts::TKind::Link;
    }
    if (S_ISDIR(mode)) {
        return TPathFacts::TKind::Folder;
    }
    return S_ISREG(mode) ? TPathFacts::TKind::File : TPathFacts::TKind::Other;
}

std::optional<std::string> Untrusted(const std::string& path, const struct stat& info,
                                     TPathFacts::TKind wanted) {
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits.
    const TPathFacts facts{KindOf(info.st_mode), static_cast<unsigned>(info.st_uid),
                           static_cast<unsigned>(info.st_mode & 07777)};
    return WhyUntrusted(path, facts, wanted, ::geteuid());
}

// The folder as this user's alone, made where missing; why not, else.
std::optional<std::string> WhyNoFolder(const TPosixSettingMark::TFolder& folder) {
    if (folder.makeParents) {
        // The search starts at index 1 so a leading '/' never produces an empty path. For example,
        // "/a/b/c" first makes "/a" and then "/a/b". Failures here are ignored; the mkdir and
        // lstat below decide the outcome.
        for (std::size_t slash = folder.path.find('/', 1); slash != std::string::npos;
             slash = folder.path.find('/', slash + 1)) {
            ::mkdir(folder.path.substr(0, slash).c_str(), kFolderMode);
        }
    }
    // EEXIST is accepted because lstat then checks whatever is already there, without following a
    // link.
    if (::mkdir(folder.path.c_str(), kFolderMode) != 0 && errno != EEXIST) {
        return Failure(folder.path, errno);
    }
    struct stat info {};
    if (::lstat(folder.path.c_str(), &info) != 0) {
        return Failure(folder.path, errno);
    }
    return Untrusted(folder.path, info, TPathFacts::TKind::Folder);
}

// The mark in one folder, or why that folder cannot hold it.
std::optional<TSettingMarkTaken> TakeIn(const TPosixSettingMark::TFolder& folder,
                                        std::string& whyNot) {
    // A folder the environment never named gives no mark and leaves whyNot as it was.
    if (folder.path.empty()) {
        return std::nullopt;
    }
    if (std::optional<std::string> why = WhyNoFolder(folder)) {
        whyNot = *why;
        return std::nullopt;
    }
    const std::string path = folder.path + "/" + TPosixSettingMark::kFileName;
    // Each pass that finds the file replaced closes its descriptor through hold and opens the path
    // again.
    for (int tries = 0; tries < kOpenTries; ++tries) {
        // O_CLOEXEC: a program the setting starts must not carry the mark on.
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                   kFileMode);
        // With O_NOFOLLOW, a link at the path makes open fail. lstat then lets the trust reason,
        // such as "a link", replace the raw errno text, which is kept when the entry looks
        // acceptable.
        if (fd < 0) {
            const int error = errno;
            // A link, or a folder, in its place says what it is.
            struct stat there {};
            whyNot =
                ::lstat(path.c_str(), &there) == 0
                    ? Untrusted(path, there, TPathFacts::TKind::File).value_or(Failure(path, error))
                    : Failure(path, error);
            return std::nullopt;
        }
        // From here every return closes fd through hold, unless hold is moved into Held.
        TSettingHold hold([fd] { ::close(fd); });
        struct stat opened {};
        if (::fstat(fd, &opened) != 0) {
            whyNot = Failure(path, errno);
            return std::nullopt;
        }
        // The descriptor's own stat is checked, so the file judged is exactly the one that gets
        // locked.
        if (std::optional<std::string> why = Untrusted(path, opened, TPathFacts::TKind::File)) {
            whyNot = *why;
            return std::nullopt;
        }
        // LOCK_NB never waits. EWOULDBLOCK means another setting holds the lock, which is reported
        // as a result and not as a failure.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                return TSettingMarkTaken::HeldElsewhere(path + " is held by another setting");
            }
            whyNot = Failure(path, errno);
            return std::nullopt;
        }
        // The lock counts only on the file that is still at the path.
        struct stat atPath {};
        // A file unlinked or renamed after open would carry the lock while nobody else could reach
        // it, so the device and inode must still match the path.
        if (::lstat(path.c_str(), &atPath) == 0 && atPath.st_dev == opened.st_dev &&
            atPath.st_ino == opened.st_ino) {
            return TSettingMarkTaken::Held(std::move(hold));
        }
    }
    // Reached only after kOpenTries passes all found a different file at the path.
    whyNot = path + " was replaced while it was locked";
    return std::nullopt;
}

} // namespace

TPosixSettingMark::TPosixSettingMark()
    : TPosixSettingMark({{XdgStateFolder(Environment("XDG_STATE_HOME"), Environment("HOME")), true},
                         {XdgRuntimeFolder(Environment("XDG_RUNTIME_DIR"), ::geteuid()), false}}) {}

TPosixSettingMark::TPosixSettingMark(std::vector<TFolder> folders) : folders_(std::move(folders)) {}

TSettingMarkTaken TPosixSettingMark::Take() {
    return TakeInFirstUsable(folders_, TakeIn, "no folder is named for it");
}

} // namespace quorvel
