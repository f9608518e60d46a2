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

} // namespace quorvel
