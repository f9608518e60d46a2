/*
 * Builds the program's state and runtime folder paths from environment values, taking a value only
 * when it is an absolute path and joining with one slash.
 */
#include "platform/posix/XdgStateFolder.h"

namespace quorvel {
namespace {

constexpr std::string_view kProgramFolder = "quorvel";

bool IsAbsolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

// "/a/b/" and "/a/b" name one folder; the joined path should not differ.
std::string JoinFolder(std::string_view base, std::string_view tail) {
    // Trailing slashes go, but never the root's: "/a/b//" gives "/a/b/quorvel" and "/" gives
    // "/quorvel".
    while (base.size() > 1 && base.back() == '/') {
        base.remove_suffix(1);
    }
    std::string path(base);
    // base is never empty here: each caller passes an absolute path or a literal.
    if (path.back() != '/') {
        path += '/';
    }
    path += tail;
    return path;
}

} // namespace

std::string XdgStateFolder(std::string_view xdgStateHome, std::string_view home) {
    if (IsAbsolute(xdgStateHome)) {
        return JoinFolder(xdgStateHome, kProgramFolder);
    }
    if (IsAbsolute(home)) {
        // Example: home "/home/u/" gives "/home/u/.local/state/quorvel".
        return JoinFolder(JoinFolder(home, ".local/state"), kProgramFolder);
    }
    return {};
}

std::string XdgRuntimeFolder(std::string_view xdgRuntimeDir, unsigned uid) {
    if (IsAbsolute(xdgRuntimeDir)) {
        return JoinFolder(xdgRuntimeDir, kProgramFolder);
    }
    // Example: uid 1000 gives "/run/user/1000/quorvel".
    return JoinFolder("/run/user/" + std::to_string(uid), kProgramFolder);
}

} // namespace quorvel
