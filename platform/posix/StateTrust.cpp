/*
 * Turns what lstat or fstat said of a state path, or of the folder above it, into a reason in
 * words not to trust it, or none. The checks run in a fixed order and the first that fails names
 * the problem.
 */
#include "platform/posix/StateTrust.h"

namespace quorvel {
namespace {

// The group-write and other-write permission bits.
constexpr unsigned kGroupOrOtherWrite = 0022;
constexpr unsigned kSticky = 01000;
constexpr unsigned kRootUid = 0;

// What the path is in place of what was wanted, in words: a lock file that
// is a folder says so, rather than that it is no file.
std::string_view WrongKind(TPathFacts::TKind kind, TPathFacts::TKind wanted) {
    // A folder is named as such whatever kind was wanted.
    if (kind == TPathFacts::TKind::Folder) {
        return "is a directory";
    }
    return wanted == TPathFacts::TKind::Folder ? "is not a folder" : "is not a file";
}

} // namespace

std::optional<std::string> WhyUntrusted(std::string_view path, const TPathFacts& facts,
                                        TPathFacts::TKind wanted, unsigned effectiveUid) {
    const std::string named = std::string(path);
    // A link is reported before the kind test, so it never reads as "is not a file".
    if (facts.kind == TPathFacts::TKind::Link) {
        return named + " is a symbolic link";
    }
    if (facts.kind != wanted) {
        return named + " " + std::string(WrongKind(facts.kind, wanted));
    }
    // Only the effective user may own the path itself; the parent check below also accepts root.
    if (facts.ownerUid != effectiveUid) {
        return named + " belongs to another user";
    }
    if ((facts.mode & kGroupOrOtherWrite) != 0) {
        return named + " can be written by other users";
    }
    return std::nullopt;
}

std::optional<std::string> WhyParentUntrusted(std::string_view path, const TPathFacts& facts,
                                              unsigned effectiveUid) {
    const std::string named = std::string(path);
    if (facts.kind != TPathFacts::TKind::Folder) {
        return named + " is not a folder";
    }
    if (facts.ownerUid != effectiveUid && facts.ownerUid != kRootUid) {
        return named + " belongs to another user";
    }
    // The sticky bit lets a folder that everyone can write, such as /tmp, pass.
    if ((facts.mode & kGroupOrOtherWrite) != 0 && (facts.mode & kSticky) == 0) {
        return named + " can be written by other users";
    }
    return std::nullopt;
}

} // namespace quorvel
