#include "platform/posix/StateTrust.h"

namespace quorvel {
namespace {

constexpr unsigned kGroupOrOtherWrite = 0022;

std::string_view KindName(TPathFacts::TKind kind) {
    return kind == TPathFacts::TKind::Folder ? "folder" : "file";
}

} // namespace

std::optional<std::string> WhyUntrusted(std::string_view path, const TPathFacts& facts,
                                        TPathFacts::TKind wanted, unsigned effectiveUid) {
    const std::string named = std::string(path);
    if (facts.kind == TPathFacts::TKind::Link) {
        return named + " is a symbolic link";
    }
    if (facts.kind != wanted) {
        return named + " is not a " + std::string(KindName(wanted));
    }
    if (facts.ownerUid != effectiveUid) {
        return named + " belongs to another user";
    }
    if ((facts.mode & kGroupOrOtherWrite) != 0) {
        return named + " can be written by other users";
    }
    return std::nullopt;
}

} // namespace quorvel
