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
    // file, or larger than kMaxBytes.
    virtual std::optional<std::string> Read() = 0;
    // Replaces the file atomically (a reader sees the old or the new
    // content, never a part); false when it could not, the old file intact.
    // Content larger than kMaxBytes is refused, since it could not be read.
    virtual bool Write(std::string_view content) = 0;
    // Runs work while holding the user's lock on the file, across processes;
    // when no lock can be had it runs work all the same, unlocked. Work that
    // calls Locked again on the same object runs under the lock it holds.
    virtual void Locked(const std::function<void()>& work) = 0;
    static constexpr std::size_t kMaxBytes = 64 * 1024;
};

} // namespace quorvel
