#pragma once

#include "platform/SystemResult.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// What the system calls a file by, however it is reached: two paths that
// give the same identity name one file.
struct TFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const TFileIdentity&) const = default;
};

// What a path of a place is wanted to be.
enum class TStateEntry {
    // The folder above a place's own, which others must not be able to
    // change under it.
    Parent,
    Folder,
    File,
};

// A lock file, open; closing it lets go of the lock.
class IStateLockFile {
public:
    virtual ~IStateLockFile() = default;
    // Takes the lock at once, or says why not: kind HeldElsewhere while
    // another process holds it.
    virtual TSystemResult<void> TryLock() = 0;
    // The file open here; none where the system cannot say.
    virtual std::optional<TFileIdentity> Identity() = 0;
};

// The calls of one system that the state file's rules (TStateStore) are
// made of. Paths are UTF-8; words are the system's, after the path.
class IStateFolderCalls {
public:
    virtual ~IStateFolderCalls() = default;
    // What joins a folder and a name.
    virtual char Separator() const = 0;
    // Whether anything is at the path; a link is not followed.
    virtual bool Exists(const std::string& path) = 0;
    // Makes the folder for this user alone, and with withParents each
    // missing folder above it; why it is not there when it cannot be.
    virtual std::optional<std::string> MakeFolder(const std::string& folder, bool withParents) = 0;
    // Why what is at the path is not to be trusted as the entry wanted;
    // nothing when it is, and when nothing is there.
    virtual std::optional<std::string> WhyUntrusted(const std::string& path,
                                                    TStateEntry wanted) = 0;
    // Why this user cannot make files in the folder; nothing when it can.
    virtual std::optional<std::string> WhyNotWritable(const std::string& folder) = 0;
    // Why the folder has not the bytes asked for; nothing when it has, or
    // when the system cannot say.
    virtual std::optional<std::string> WhyNoRoom(const std::string& folder,
                                                 std::uint64_t bytes) = 0;
    // The file's size; 0 where there is none.
    virtual std::uint64_t SizeOf(const std::string& path) = 0;
    // At most maxBytes of the file; empty when there is none. What is not a
    // plain file, or not to be trusted as the open file stands, is refused.
    virtual TSystemResult<std::string> ReadFile(const std::string& path, std::size_t maxBytes) = 0;
    // Replaces the file with the content, written beside it and moved over
    // it, so that a reader sees the old or the new content whole. Under the
    // lock (removeStrays), what ended windows left of their writes goes.
    virtual TSystemResult<void> ReplaceContent(const std::string& folder, std::string_view name,
                                               std::string_view content, bool removeStrays) = 0;
    // The lock file, made when missing; refused when it is no plain file of
    // this user's.
    virtual TSystemResult<std::unique_ptr<IStateLockFile>> OpenLock(const std::string& path) = 0;
    // The file at the path now; none when nothing is there.
    virtual std::optional<TFileIdentity> IdentityAt(const std::string& path) = 0;
};

} // namespace quorvel
