/*
 * Tests TPosixSettingMark, a mark that only one setting at a time may hold, whether the other
 * taker is an object in this process or another process. Each test gets a fresh temporary root,
 * and Mark() builds a mark over two places under it: the state folder first, then the runtime
 * folder. The tests check the three states Take gives: Held, HeldElsewhere and Unavailable. They
 * also check that the mark comes free when its holder ends or is killed, that an unsound state
 * folder gives way to the runtime one, and that when neither place works both reasons are given.
 */
#include "platform/posix/PosixSettingMark.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using TState = TSettingMarkTaken::TState;

// Every test has folders of its own, not yet made.
class PosixSettingMarkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the trailing XXXXXX in place and creates the folder, so the pattern
        // string becomes the root's path.
        std::string pattern = (fs::temp_directory_path() / "quorvel-mark-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // Errors are ignored because not every test makes the state folder.
        fs::permissions(root_ / "state", fs::perms::owner_all, ignored);
        fs::remove_all(root_, ignored);
    }
    fs::path StateFolder() const { return root_ / "state" / "quorvel"; }
    fs::path RuntimeFolder() const { return root_ / "runtime"; }
    TPosixSettingMark Mark() const {
        return TPosixSettingMark({{StateFolder().string(), true}, {RuntimeFolder().string()}});
    }
    fs::path root_;
};

// Waits for a child and gives its exit code, or -1 when it did not exit.
int ExitCodeOf(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal gives -1, which the kill test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PosixSettingMarkTest, OneSettingHoldsTheMarkUntilItEndsAndAnotherMeanwhileIsRefused) {
    TPosixSettingMark other = Mark();
    {
        // first ends at the closing brace, which lets go of the mark; the last check relies on
        // that.
        TPosixSettingMark first = Mark();
        const TSettingMarkTaken held = first.Take();
        ASSERT_EQ(held.State(), TState::Held) << held.Words();
        // Made for this user alone, as the state folder is.
        EXPECT_EQ(fs::status(StateFolder()).permissions(), fs::perms::owner_all);
        EXPECT_EQ(fs::status(StateFolder() / "setting.lock").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        const TSettingMarkTaken refused = other.Take();
        EXPECT_EQ(refused.State(), TState::HeldElsewhere);
        EXPECT_NE(refused.Words().find("setting.lock is held by another setting"),
                  std::string::npos);
        // Another process sees it held too.
        const pid_t child = ::fork();
        // _exit leaves the child without running the copied test process's exit handlers.
        if (child == 0) {
            ::_exit(Mark().Take().State() == TState::HeldElsewhere ? 0 : 1);
        }
        EXPECT_EQ(ExitCodeOf(child), 0);
    }
    EXPECT_EQ(other.Take().State(), TState::Held);
}

TEST_F(PosixSettingMarkTest, AWindowKilledMidSettingAndAProgramItStartedLeaveTheMarkFree) {
    int ready[2];
    // The window sends the program's pid through this pipe. Because the window writes only after
    // Take has succeeded, the read also means the mark is held.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t window = ::fork();
    if (window == 0) {
        ::close(ready[0]);
        const TSettingMarkTaken held = Mark().Take();
        if (held.State() != TState::Held) {
            ::_exit(1);
        }
        // A program the setting starts (as the system's prompt may be) runs
        // on past it; its pipe closes once it has started.
        int started[2];
        // With O_CLOEXEC, the child's copy of the write end closes on exec, so the read below
        // returns once sleep has started.
        if (::pipe2(started, O_CLOEXEC) != 0) {
            ::_exit(1);
        }
        const pid_t program = ::fork();
        if (program == 0) {
            ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(started[1]);
        char none = 0;
        (void)!::read(started[0], &none, 1);
        (void)!::write(ready[1], &program, sizeof program);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    pid_t program = 0;
    ASSERT_EQ(::read(ready[0], &program, sizeof program), static_cast<ssize_t>(sizeof program));
    ::close(ready[0]);
    TPosixSettingMark mark = Mark();
    // This is refused while the window holds the mark.
    EXPECT_EQ(mark.Take().State(), TState::HeldElsewhere);
    ::kill(window, SIGKILL);
    EXPECT_EQ(ExitCodeOf(window), -1);
    // The mark is free again even though sleep, forked while the mark was held, still runs.
    EXPECT_EQ(mark.Take().State(), TState::Held);
    ::kill(program, SIGKILL);
}

TEST_F(PosixSettingMarkTest, AStateFolderOthersCanWriteGivesWayToTheRuntimeFolder) {
    fs::create_directories(StateFolder());
    // group_write lets other users write the state folder, so Take is expected to place the lock
    // in the runtime folder.
    fs::permissions(StateFolder(), fs::perms::owner_all | fs::perms::group_write);
    TPosixSettingMark mark = Mark();
    const TSettingMarkTaken held = mark.Take();
    EXPECT_EQ(held.State(), TState::Held);
    EXPECT_TRUE(fs::exists(RuntimeFolder() / "setting.lock"));
    EXPECT_FALSE(fs::exists(StateFolder() / "setting.lock"));
}

TEST_F(PosixSettingMarkTest, WithNoPlaceTheSettingIsNotHeldBackAndBothReasonsAreGiven) {
    fs::create_directories(StateFolder());
    // A symlink at the state place and a directory at the runtime place leave neither usable; the
    // words name the state place first, then the runtime place, joined by "; ".
    fs::create_symlink("/tmp", StateFolder() / "setting.lock");
    fs::create_directories(RuntimeFolder() / "setting.lock");
    TPosixSettingMark mark = Mark();
    const TSettingMarkTaken taken = mark.Take();
    EXPECT_EQ(taken.State(), TState::Unavailable);
    EXPECT_EQ(taken.Words(), (StateFolder() / "setting.lock").string() + " is a symbolic link; " +
                                 (RuntimeFolder() / "setting.lock").string() + " is a directory");
}

} // namespace
} // namespace quorvel
