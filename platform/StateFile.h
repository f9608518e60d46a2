#pragma once

#include "platform/SystemResult.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// Where the file is kept for the work of one lock.
struct TStatePlace {
    // Why the user's state folder was passed over for the fallback place,
    // in the system's words ("... is a directory", "no space left on
    // device"); empty while the state folder itself is used.
    std::optional<std::string> whyNotStateFolder;
    bool operator==(const TStatePlace&) const = default;

    // The place the lock was had in: the state folder itself where nothing
    // was said against it, else the fallback folder, with why.
    static TStatePlace In(const std::optional<std::string>& whyNotStateFolder,
                          std::string_view fallbackFolder) {
        if (!whyNotStateFolder) {
            return {};
        }
        return {*whyNotStateFolder + "; the file is kept in " + std::string(fallbackFolder)};
    }
};

// A small file of the user's that outlives the program, shared by every
// window of the program the user runs. What it holds is the caller's; the
// store only keeps its bytes whole. A failure here never stops the program:
// what the file would have kept is then known for this run alone.
//
// The file is kept in the user's state folder where that can be used;
// where it cannot (missing, full, read-only, not the user's alone, the
// folder above it open to others, its lock file not a plain file), in a
// fallback place of the same user's, so that windows still coordinate.
// Every window makes the same choice from the folder as it stands.
class IStateFile {
public:
    virtual ~IStateFile() = default;
    // The whole file; empty when there is none yet. A file larger than
    // kMaxBytes, not a plain file or not to be trusted (another user could
    // have written it) is an error in words for the user: it was not read.
    virtual TSystemResult<std::string> Read() = 0;
    // Replaces the file atomically (a reader sees the old or the new
    // content, never a part); on an error, in the system's words, the old
    // file is intact. Content larger than kMaxBytes is refused, since it
    // could not be read.
    virtual TSystemResult<void> Write(std::string_view content) = 0;
    // What the other place keeps: the state folder's file while the file is
    // read from the fallback, the fallback's while it is read from the state
    // folder. Windows move between the two as the state folder goes bad and
    // is mended; what was kept in the place they left still counts, and only
    // the caller can tell which of two contents is the later. Empty where
    // that place has no file; an error where it cannot be read or trusted.
    virtual TSystemResult<std::string> ReadOtherPlace() { return std::string(); }
    // Runs work while holding the user's lock on the file, across
    // processes, and says where the file was kept. Where the lock cannot be
    // had, the work does not run: another process held it for the whole wait
    // (the caller waited long enough; the error's kind is HeldElsewhere), or
    // no place could be used at all (any other kind, with both reasons).
    // Work that calls Locked again on the same object runs under the lock it
    // holds. Calls may come from any thread, one at a time.
    virtual TSystemResult<TStatePlace> Locked(const std::function<void()>& work) = 0;
    static constexpr std::size_t kMaxBytes = 64 * 1024;
};

} // namespace quorvel
