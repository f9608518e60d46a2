/*
 * Tests TStateStore against an in-memory fake of its folder calls. The cases check three things:
 * that work passed to Locked runs under the lock of the file the lock path names now, that a
 * fallback whose parent others can write to is refused along with the state folder's reason, and
 * that ReadOtherPlace reads the place not in use. Each test fills the fake's maps and sets, drives
 * Locked, Read or ReadOtherPlace on the store, and then inspects what the fake recorded.
 */
#include "platform/StateStore.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace quorvel {
namespace {

using std::chrono::milliseconds;

// Folders and files in memory, with Windows' separator, so that the rules
// are seen to need nothing of either system. Paths named in untrusted are
// refused with their words; a lock file is held elsewhere while its
// identity is in heldElsewhere.
class TFakeFolderCalls final : public IStateFolderCalls {
public:
    char Separator() const override { return '\\'; }
    bool Exists(const std::string& path) override {
        return folders.count(path) != 0 || files.count(path) != 0;
    }
    // A read-only folder cannot be made unless it is already present, so a read-only folder that
    // exists gets through here and is refused by WhyNotWritable instead.
    std::optional<std::string> MakeFolder(const std::string& folder, bool) override {
        if (readOnly.count(folder) != 0 && folders.count(folder) == 0) {
            return folder + ": read-only file system";
        }
        folders.insert(folder);
        return std::nullopt;
    }
    // The reason is the path followed by the words stored in untrusted, so the tests store those
    // words with a leading space.
    std::optional<std::string> WhyUntrusted(const std::string& path, TStateEntry) override {
        const auto found = untrusted.find(path);
        return found == untrusted.end() ? std::nullopt : std::optional(path + found->second);
    }
    std::optional<std::string> WhyNotWritable(const std::string& folder) override {
        return readOnly.count(folder) != 0 ? std::optional(folder + ": read-only file system")
                                           : std::nullopt;
    }
    std::optional<std::string> WhyNoRoom(const std::string&, std::uint64_t) override {
        return std::nullopt;
    }
    // A missing file has size 0, and ReadFile gives it as empty text rather than an error.
    std::uint64_t SizeOf(const std::string& path) override {
        const auto found = files.find(path);
        return found == files.end() ? 0 : found->second.size();
    }
    // Gives at most maxBytes of the content.
    TSystemResult<std::string> ReadFile(const std::string& path, std::size_t maxBytes) override {
        const auto found = files.find(path);
        return found == files.end() ? std::string() : found->second.substr(0, maxBytes);
    }
    // Stores the content whole under folder, backslash and name; the last flag is ignored.
    TSystemResult<void> ReplaceContent(const std::string& folder, std::string_view name,
                                       std::string_view content, bool) override {
        files[folder + "\\" + std::string(name)] = std::string(content);
        return {};
    }
    // A path gets a new identity the first time it is opened and keeps it until a test changes it.
    // opened counts every open, so a second open after the file is replaced shows in it.
    TSystemResult<std::unique_ptr<IStateLockFile>> OpenLock(const std::string& path) override {
        if (identities.count(path) == 0) {
            identities[path] = nextIdentity++;
        }
        ++opened;
        return std::unique_ptr<IStateLockFile>(std::make_unique<TLock>(*this, identities[path]));
    }
    // Gives the identity the path names now, which can differ from that of a lock already open;
    // the first field is always 1 here.
    std::optional<TFileIdentity> IdentityAt(const std::string& path) override {
        const auto found = identities.find(path);
        if (found == identities.end()) {
            return std::nullopt;
        }
        return TFileIdentity{1, found->second};
    }

    std::set<std::string> folders;
    std::set<std::string> readOnly;
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> untrusted;
    // The file each lock path names now.
    std::map<std::string, std::uint64_t> identities;
    // Identities whose locks TryLock refuses as held elsewhere.
    std::set<std::uint64_t> heldElsewhere;
    // Runs at each try of a lock held elsewhere: another window at work.
    std::function<void()> whileHeld;
    std::uint64_t nextIdentity = 1;
    int opened = 0;

private:
    class TLock final : public IStateLockFile {
    public:
        TLock(TFakeFolderCalls& calls, std::uint64_t identity)
            : calls_(calls), identity_(identity) {}
        // whileHeld runs before the refusal, so a test can replace the path's file or end the hold
        // between two tries.
        TSystemResult<void> TryLock() override {
            if (calls_.heldElsewhere.count(identity_) != 0) {
                if (calls_.whileHeld) {
                    calls_.whileHeld();
                }
                return TSystemError{11, "held", TSystemError::TKind::HeldElsewhere};
            }
            return {};
        }
        std::optional<TFileIdentity> Identity() override { return TFileIdentity{1, identity_}; }

    private:
        TFakeFolderCalls& calls_;
        std::uint64_t identity_;
    };
};

const std::string kState = "C:\\Users\\ann\\AppData\\Local\\Quorvel";
const std::string kFallback = "C:\\Users\\ann\\AppData\\Local\\Temp\\Quorvel";

class StateStoreTest : public ::testing::Test {
protected:
    // Builds a store named internet-clock over the state folder and the fallback, with wait passed
    // through (1000 ms unless given).
    TStateStore Store(milliseconds wait = milliseconds(1000)) {
        return TStateStore(fake, "internet-clock", {kState, {}, false}, {kFallback, {}, false},
                           wait);
    }
    // The store shares the fake, and calls is the same object, used to set it up and read it back.
    std::shared_ptr<TFakeFolderCalls> fake = std::make_shared<TFakeFolderCalls>();
    TFakeFolderCalls& calls = *fake;
};

// Identity 7 is held. At the first try, the path is switched to identity 8 and freed, so the store
// has to notice that its lock no longer covers the path's file, open the path again and run the
// work once.
TEST_F(StateStoreTest, ALockFileReplacedWhileWaitedOnIsLockedAgainAtThePath) {
    TStateStore store = Store();
    const std::string lockPath = kState + "\\internet-clock.lock";
    calls.identities[lockPath] = 7;
    calls.heldElsewhere = {7};
    // The holder's file is removed and another made at the path; then the
    // holder ends.
    calls.whileHeld = [&] {
        calls.identities[lockPath] = 8;
        calls.heldElsewhere.clear();
    };
    int runs = 0;
    const TSystemResult<TStatePlace> locked = store.Locked([&] { ++runs; });
    ASSERT_TRUE(locked.Ok()) << locked.Error().text;
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(calls.opened, 2) << "the work ran under the lock of a file no longer at the path";
}

// The state folder is read-only and the fallback's parent is untrusted, so neither place will do.
// The work never runs, the error joins both reasons with "; " with the state folder first, and no
// fallback folder is made.
TEST_F(StateStoreTest, AParentAnotherUserCanRenameInIsNoPlaceToKeepTheFile) {
    calls.untrusted["C:\\Users\\ann\\AppData\\Local\\Temp"] = " can be written by other users";
    calls.readOnly.insert(kState);
    TStateStore store = Store();
    int runs = 0;
    const TSystemResult<TStatePlace> locked = store.Locked([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    ASSERT_FALSE(locked.Ok());
    EXPECT_EQ(locked.Error().kind, TSystemError::TKind::Other);
    EXPECT_EQ(locked.Error().text, kState +
                                       ": read-only file system; C:\\Users\\ann\\AppData\\Local"
                                       "\\Temp can be written by other users");
    EXPECT_EQ(calls.folders.count(kFallback), 0u) << "a folder was made there";
}

// Whichever place is in use, what the other holds is read beside it, and
// only where it can be trusted.
TEST_F(StateStoreTest, TheOtherPlaceIsReadBesideTheOneInUse) {
    // Both places hold a file. The state folder is writable, so it is the place in use and the
    // fallback is the other place.
    calls.folders = {kState, kFallback};
    calls.files[kState + "\\internet-clock"] = "kept in the state folder";
    calls.files[kFallback + "\\internet-clock"] = "kept in the fallback";
    TStateStore store = Store();
    EXPECT_EQ(store.ReadOtherPlace().Value(), "kept in the fallback");
    // The state folder goes read-only: the file is kept in the fallback.
    calls.readOnly.insert(kState);
    // Inside Locked the store has moved to the fallback, so Read and ReadOtherPlace swap what they
    // return.
    ASSERT_TRUE(store
                    .Locked([&] {
                        EXPECT_EQ(store.Read().Value(), "kept in the fallback");
                        EXPECT_EQ(store.ReadOtherPlace().Value(), "kept in the state folder");
                    })
                    .Ok());
    // Once the state folder's file is marked untrusted, ReadOtherPlace fails with the fake's
    // reason instead of giving the content.
    calls.untrusted[kState + "\\internet-clock"] = " belongs to another user";
    const TSystemResult<std::string> foreign = store.ReadOtherPlace();
    ASSERT_FALSE(foreign.Ok());
    EXPECT_EQ(foreign.Error().text, kState + "\\internet-clock belongs to another user");
}

} // namespace
} // namespace quorvel
