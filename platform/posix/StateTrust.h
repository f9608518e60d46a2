#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// What lstat or fstat said of one path of the state folder.
struct TPathFacts {
    enum class TKind { Folder, File, Link, Other };
    TKind kind = TKind::Other;
    unsigned ownerUid = 0;
    unsigned mode = 0; // the permission bits
};

// Why a path of the state folder is not to be trusted, in words for the
// hint; empty when it is. Trusted is what only this user could have written:
// of the kind wanted (a link is not followed), owned by the effective user,
// and with no group or other write bit.
std::optional<std::string> WhyUntrusted(std::string_view path, const TPathFacts& facts,
                                        TPathFacts::TKind wanted, unsigned effectiveUid);

// Why the folder above the program's own (stat'd, a link followed) is not to
// be trusted; empty when it is. Whoever can rename entries in it could put a
// folder of theirs in place of the program's between a check and its use:
// only this user and root may own it, and others may write in it only
// where the sticky bit keeps them from renaming what is not theirs.
std::optional<std::string> WhyParentUntrusted(std::string_view path, const TPathFacts& facts,
                                              unsigned effectiveUid);

} // namespace quorvel
