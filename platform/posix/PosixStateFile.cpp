/*
 * Builds the state store on the POSIX folder calls. The XDG state folder is primary, has its
 * parents made, and comes with a message for when no environment variable names it. The runtime
 * folder is the fallback, made without parents.
 */
#include "platform/posix/PosixStateFile.h"

#include "platform/posix/XdgStateFolder.h"

#include <unistd.h>

#include <cstdlib>

namespace quorvel {
namespace {

std::string_view Environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable gives an empty view, which the folder helpers receive as it is.
    return value == nullptr ? std::string_view{} : std::string_view{value};
}

} // namespace

TPosixStateFile::TPosixStateFile(std::string_view name, std::chrono::milliseconds lockWait)
    : TStateStore(
          MakePosixStateFolderCalls(), name,
          TStateFolder{XdgStateFolder(Environment("XDG_STATE_HOME"), Environment("HOME")),
                       "neither XDG_STATE_HOME nor HOME names an absolute folder", true},
          TStateFolder{XdgRuntimeFolder(Environment("XDG_RUNTIME_DIR"), ::geteuid()), {}, false},
          lockWait) {}

} // namespace quorvel
