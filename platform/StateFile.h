#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// A small file of the user's that outlives the program, shared by every
// window of the program the user runs. What it holds is the caller's; the
// store only keeps its bytes whole. A failure here never stops the program:
// what the file would have kept is then known for this run alone.
class IStateFile {
public:
    virtual ~IStateFile() = default;
    // The whole file; empty when it is missing, unreadable, not a regular
    // file, larger than kMaxBytes, or not to be trusted (see WhyNotUsed).
    virtual std::optional<std::string> Read() = 0;
    // Replaces the file atomically (a reader sees the old or the new
    // content, never a part); false when it could not, the old file intact.
    // Content larger than kMaxBytes is refused, since it could not be read.
    virtual bool Write(std::string_view content) = 0;
    // Runs work while holding the user's lock on the file, across processes,
    // and is true. False, with work not run, when another process held the
    // lock for the whole wait: the caller waited long enough. Where there is
    // no lock file to be had (no folder, or one not to be trusted) work runs
    // unlocked. Work that calls Locked again on the same object runs under
    // the lock it holds. Calls may come from any thread, one at a time.
    virtual bool Locked(const std::function<void()>& work) = 0;
    // Empty while the file is used. Otherwise why the latest call found the
    // folder or the file not to be trusted (another user could have written
    // it), in words for the user; it was then neither read nor written.
    virtual std::optional<std::string> WhyNotUsed() const = 0;
    static constexpr std::size_t kMaxBytes = 64 * 1024;
};

} // namespace quorvel
