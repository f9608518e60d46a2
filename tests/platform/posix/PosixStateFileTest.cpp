#include "platform/posix/PosixStateFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* kName = "internet-clock";

// Every test has a state folder of its own, not yet made, so that it never
// sees the user's real one nor what another test left.
class PosixStateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorvel-state-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        UseStateHome(root_ / "state");
        // The fallback of the test's own, never the user's runtime folder.
        runtime_ = root_ / "runtime";
        fs::create_directory(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    void UseStateHome(const fs::path& folder) {
        ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
        folder_ = folder / "quorvel";
    }
    fs::path FilePath() const { return folder_ / kName; }
    void PutFile(const std::string& content) const {
        fs::create_directories(folder_);
        std::ofstream(FilePath(), std::ios::binary) << content;
    }
    // What is in the folder, the lock file aside: a failed write leaves no
    // temporary behind.
    std::vector<std::string> DataFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            if (entry.path().filename() != std::string(kName) + ".lock") {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    fs::path root_;
    fs::path folder_;
    fs::path runtime_;
};

// The content read, or none where the read failed.
std::optional<std::string> Got(const TSystemResult<std::string>& read) {
    return read.Ok() ? std::optional<std::string>(read.Value()) : std::nullopt;
}

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Waits for a forked child and gives its exit code, or -1 when it did not exit.
int ExitOf(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST_F(PosixStateFileTest, WriteThenReadGivesTheContentInFoldersOfTheUsersOwn) {
    TPosixStateFile file(kName);
    EXPECT_EQ(file.Path(), FilePath().string());
    // No file yet reads as empty, and makes nothing.
    EXPECT_EQ(Got(file.Read()), "");
    EXPECT_FALSE(fs::exists(root_ / "state"));

    ASSERT_TRUE(file.Write(std::string("first\0record\n", 13)).Ok());
    EXPECT_EQ(Got(file.Read()), std::string("first\0record\n", 13));
    EXPECT_EQ(ModeOf(root_ / "state"), 0700U);
    EXPECT_EQ(ModeOf(folder_), 0700U);
    EXPECT_EQ(ModeOf(FilePath()), 0600U);

    // Shorter content replaces all of the longer; empty content is a file, not none.
    ASSERT_TRUE(file.Write("2nd").Ok());
    EXPECT_EQ(Got(file.Read()), "2nd");
    ASSERT_TRUE(file.Write("").Ok());
    EXPECT_EQ(Got(file.Read()), "");
    EXPECT_EQ(DataFiles(), std::vector<std::string>{kName});

    // Another window of the same user sees it.
    EXPECT_EQ(Got(TPosixStateFile(kName).Read()), "");
}

TEST_F(PosixStateFileTest, TheLargestContentRoundTripsAndOneByteMoreIsRefused) {
    TPosixStateFile file(kName);
    const std::string largest(IStateFile::kMaxBytes, 'x');
    ASSERT_TRUE(file.Write(largest).Ok());
    EXPECT_EQ(Got(file.Read()), largest);
    EXPECT_FALSE(file.Write(largest + "x").Ok());
    EXPECT_EQ(Got(file.Read()), largest);

    PutFile(largest + "x");
    EXPECT_FALSE(file.Read().Ok());
}

// What a state folder can be instead of sound, and what the file then says.
struct TFaultCase {
    const char* name;
    // Arranges the fault in the test's folders; false when this process
    // cannot (mounts need root).
    bool (*arrange)(const fs::path& root, const fs::path& folder);
    const char* why;
};

void PrintTo(const TFaultCase& c, std::ostream* out) {
    *out << c.name;
}

bool MadeWith(const fs::path& folder, const std::function<void(const fs::path&)>& thing) {
    fs::create_directories(folder);
    std::ofstream(folder / kName) << "old";
    thing(folder);
    return true;
}

// A mount namespace of this test process's own, so that what it mounts is
// seen by no other process and goes with it.
bool OwnMounts() {
    return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

class PosixStateFileFaultTest : public PosixStateFileTest,
                                public ::testing::WithParamInterface<TFaultCase> {
protected:
    void TearDown() override {
        ::umount2((root_ / "state").c_str(), MNT_DETACH);
        ::umount2(folder_.c_str(), MNT_DETACH);
        if (!savedHome_.empty()) {
            ::setenv("HOME", savedHome_.c_str(), 1);
        }
        PosixStateFileTest::TearDown();
    }
    std::string savedHome_ = std::getenv("HOME") == nullptr ? "" : std::getenv("HOME");
};

TEST_P(PosixStateFileFaultTest, AStateFolderThatCannotBeUsedGivesWayToTheRuntimeFolderAndSaysWhy) {
    const TFaultCase& c = GetParam();
    if (!c.arrange(root_, folder_)) {
        GTEST_SKIP() << "mounts of the test's own need root";
    }
    TPosixStateFile file(kName);
    int runs = 0;
    const TSystemResult<TStatePlace> locked = file.Locked([&] {
        ++runs;
        EXPECT_EQ(Got(file.Read()), "");
        EXPECT_TRUE(file.Write("new").Ok());
        EXPECT_EQ(Got(file.Read()), "new");
    });
    ASSERT_TRUE(locked.Ok()) << locked.Error().text;
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(locked.Value().whyNotStateFolder);
    const std::string& why = *locked.Value().whyNotStateFolder;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_NE(why.find("the file is kept in " + (runtime_ / "quorvel").string()), std::string::npos)
        << why;
    EXPECT_EQ(ModeOf(runtime_ / "quorvel"), 0700U);
    EXPECT_EQ(ModeOf(runtime_ / "quorvel" / kName), 0600U);
    // Another window chooses alike, and without the lock as with it.
    EXPECT_EQ(Got(TPosixStateFile(kName).Read()), "new");
    // What stood in the state folder is as it was.
    if (fs::is_regular_file(fs::symlink_status(folder_ / kName))) {
        std::ifstream kept(folder_ / kName);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PosixStateFileFaultTest,
    ::testing::Values(TFaultCase{"LockFileIsADirectory",
                                 [](const fs::path&, const fs::path& folder) {
                                     return MadeWith(folder, [](const fs::path& f) {
                                         fs::create_directory(f / (std::string(kName) + ".lock"));
                                     });
                                 },
                                 "internet-clock.lock is a directory"},
                      TFaultCase{"LockFileIsASymbolicLink",
                                 [](const fs::path& root, const fs::path& folder) {
                                     return MadeWith(folder, [&](const fs::path& f) {
                                         std::ofstream(root / "elsewhere") << "";
                                         fs::create_symlink(root / "elsewhere",
                                                            f / (std::string(kName) + ".lock"));
                                     });
                                 },
                                 "internet-clock.lock is a symbolic link"},
                      TFaultCase{"FileIsASymbolicLink",
                                 [](const fs::path& root, const fs::path& folder) {
                                     fs::create_directories(folder);
                                     std::ofstream(root / "elsewhere") << "not ours";
                                     fs::create_symlink(root / "elsewhere", folder / kName);
                                     return true;
                                 },
                                 "internet-clock is a symbolic link"},
                      // Without O_NONBLOCK a read would wait for a writer for ever.
                      TFaultCase{"FileIsAFifo",
                                 [](const fs::path&, const fs::path& folder) {
                                     fs::create_directories(folder);
                                     return ::mkfifo((folder / kName).c_str(), 0600) == 0;
                                 },
                                 "internet-clock is not a file"},
                      TFaultCase{"FileIsADirectory",
                                 [](const fs::path&, const fs::path& folder) {
                                     fs::create_directories(folder / kName);
                                     return true;
                                 },
                                 "internet-clock is a directory"},
                      // Below a regular file no folder can be made, even by root.
                      TFaultCase{"FolderBelowAPlainFile",
                                 [](const fs::path& root, const fs::path&) {
                                     std::ofstream(root / "plain") << "plain";
                                     ::setenv("XDG_STATE_HOME", (root / "plain" / "state").c_str(),
                                              1);
                                     return true;
                                 },
                                 "plain/state/quorvel: not a directory"},
                      TFaultCase{"NoFolderToGoBy",
                                 [](const fs::path&, const fs::path&) {
                                     ::unsetenv("XDG_STATE_HOME");
                                     ::unsetenv("HOME");
                                     return true;
                                 },
                                 "neither XDG_STATE_HOME nor HOME names an absolute folder"},
                      // 16 KiB, filled up.
                      TFaultCase{"Full",
                                 [](const fs::path& root, const fs::path& folder) {
                                     const fs::path home = root / "state";
                                     fs::create_directories(home);
                                     if (!OwnMounts() || ::mount("tmpfs", home.c_str(), "tmpfs", 0,
                                                                 "size=16k,mode=0700") != 0) {
                                         return false;
                                     }
                                     fs::create_directories(folder);
                                     std::ofstream filler(folder / "filler", std::ios::binary);
                                     const std::string block(1024, 'f');
                                     for (int i = 0; i < 64 && filler; ++i) {
                                         filler.write(block.data(), block.size());
                                         filler.flush();
                                     }
                                     return true;
                                 },
                                 "quorvel: no space left on device"},
                      TFaultCase{"ReadOnly",
                                 [](const fs::path&, const fs::path& folder) {
                                     MadeWith(folder, [](const fs::path&) {});
                                     return OwnMounts() &&
                                            ::mount(folder.c_str(), folder.c_str(), nullptr,
                                                    MS_BIND, nullptr) == 0 &&
                                            ::mount(nullptr, folder.c_str(), nullptr,
                                                    MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
                                 },
                                 "quorvel: read-only file system"}),
    [](const ::testing::TestParamInfo<TFaultCase>& c) { return std::string(c.param.name); });

// The state folder mended: what the windows kept in the fallback meanwhile
// is read from it until the folder's own first write, which then decides.
TEST_F(PosixStateFileTest, AMendedStateFolderGivesWhatTheFallbackKeptUntilItsOwnFirstWrite) {
    // XDG_STATE_HOME a plain file: no folder can be made under it.
    std::ofstream(root_ / "blocked") << "plain";
    UseStateHome(root_ / "blocked");
    TPosixStateFile blocked(kName);
    const TSystemResult<TStatePlace> inFallback =
        blocked.Locked([&] { EXPECT_TRUE(blocked.Write("kept").Ok()); });
    ASSERT_TRUE(inFallback.Ok()) << inFallback.Error().text;
    ASSERT_TRUE(inFallback.Value().whyNotStateFolder);

    UseStateHome(root_ / "state");
    TPosixStateFile mended(kName);
    EXPECT_EQ(Got(mended.Read()), "kept");
    const TSystemResult<TStatePlace> locked = mended.Locked([&] {
        EXPECT_EQ(Got(mended.Read()), "kept");
        EXPECT_TRUE(mended.Write("new").Ok());
        EXPECT_EQ(Got(mended.Read()), "new");
    });
    ASSERT_TRUE(locked.Ok()) << locked.Error().text;
    EXPECT_FALSE(locked.Value().whyNotStateFolder);
    EXPECT_TRUE(fs::is_regular_file(FilePath()));
    EXPECT_EQ(Got(TPosixStateFile(kName).Read()), "new");
}

TEST_F(PosixStateFileTest, WithNeitherPlaceToBeHadNoWorkRunsAndBothReasonsAreGiven) {
    fs::create_directories(folder_ / (std::string(kName) + ".lock"));
    // A runtime folder that others may write is no place for the user's file.
    fs::permissions(runtime_, fs::perms::all);
    fs::create_directory(runtime_ / "quorvel");
    fs::permissions(runtime_ / "quorvel", fs::perms::all);
    TPosixStateFile file(kName);
    int runs = 0;
    const TSystemResult<TStatePlace> locked = file.Locked([&] { ++runs; });
    EXPECT_EQ(runs, 0) << "work ran without a lock";
    ASSERT_FALSE(locked.Ok());
    EXPECT_EQ(locked.Error().kind, TSystemError::TKind::Other);
    EXPECT_NE(locked.Error().text.find("internet-clock.lock is a directory"), std::string::npos)
        << locked.Error().text;
    EXPECT_NE(locked.Error().text.find("runtime can be written by other users"), std::string::npos)
        << locked.Error().text;
    EXPECT_FALSE(file.Write("new").Ok());
    EXPECT_FALSE(file.Read().Ok());
}

// The folder above the fallback place, as the login manager makes it or
// as XDG_RUNTIME_DIR names it, is trusted as the state folder's is: whoever
// can rename what is in it could swap the program's folder for theirs.
struct TParentCase {
    const char* name;
    uid_t owner; // kOwnUid: this process's own
    mode_t mode;
    // Empty: the fallback is used.
    const char* why;
};

constexpr uid_t kOwnUid = static_cast<uid_t>(-1);

void PrintTo(const TParentCase& c, std::ostream* out) {
    *out << c.name;
}

class PosixStateFileParentTest : public PosixStateFileTest,
                                 public ::testing::WithParamInterface<TParentCase> {};

TEST_P(PosixStateFileParentTest, TheFallbacksParentIsCheckedAsTheStateFoldersIs) {
    const TParentCase& c = GetParam();
    if (c.owner != kOwnUid && ::geteuid() != 0) {
        GTEST_SKIP() << "handing a folder to another user needs root";
    }
    fs::create_directories(folder_ / (std::string(kName) + ".lock"));
    ASSERT_EQ(::chmod(runtime_.c_str(), c.mode), 0);
    if (c.owner != kOwnUid) {
        ASSERT_EQ(::lchown(runtime_.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    }
    TPosixStateFile file(kName);
    int runs = 0;
    const TSystemResult<TStatePlace> locked = file.Locked([&] { ++runs; });
    if (c.why == nullptr) {
        ASSERT_TRUE(locked.Ok()) << locked.Error().text;
        EXPECT_EQ(runs, 1);
        return;
    }
    EXPECT_EQ(runs, 0) << "the fallback was used";
    ASSERT_FALSE(locked.Ok());
    EXPECT_NE(locked.Error().text.find(runtime_.string() + " " + c.why), std::string::npos)
        << locked.Error().text;
    EXPECT_FALSE(fs::exists(runtime_ / "quorvel"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PosixStateFileParentTest,
    ::testing::Values(
        TParentCase{"OwnPrivate", kOwnUid, 0700, nullptr},
        // As /tmp is: no one renames what is not theirs.
        TParentCase{"RootsSticky", 0, 01777, nullptr},
        TParentCase{"AnotherUsersPrivate", 65534, 0700, "belongs to another user"},
        TParentCase{"AnotherUsersWorldWritable", 65534, 0777, "belongs to another user"},
        TParentCase{"OwnWorldWritable", kOwnUid, 0777, "can be written by other users"},
        TParentCase{"OwnGroupWritable", kOwnUid, 0770, "can be written by other users"}),
    [](const ::testing::TestParamInfo<TParentCase>& c) { return std::string(c.param.name); });

// Another window may remove the lock file (the user's rm -r of the folder,
// say) while this one waits on it: once had, a lock on a file no longer at
// the path would exclude no window that opens the path afresh.
TEST_F(PosixStateFileTest, ALockOnAFileRemovedMeanwhileIsTakenAgainOnTheOneAtThePath) {
    TPosixStateFile file(kName, milliseconds(120'000));
    fs::create_directories(folder_);
    const auto lockAt = [&] {
        const int fd = ::open(file.LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX), 0);
        return fd;
    };
    const int first = lockAt();
    std::atomic<bool> ran{false};
    std::atomic<bool> secondHeld{true};
    bool overlapped = false;
    std::thread waiting([&] {
        ASSERT_TRUE(file.Locked([&] {
                            overlapped = secondHeld.load();
                            ran = true;
                        })
                        .Ok());
    });
    // It waits on the first file; that is removed, and a window that comes
    // now makes and locks a new one.
    std::this_thread::sleep_for(milliseconds(50));
    ASSERT_EQ(::unlink(file.LockPath().c_str()), 0);
    const int second = lockAt();
    ::close(first);
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_FALSE(ran) << "the work ran under a lock on a file no longer at the path";
    secondHeld = false;
    ::close(second);
    waiting.join();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(overlapped);
}

TEST_F(PosixStateFileTest, AWriteThatFailsPartWayKeepsTheOldContent) {
    TPosixStateFile file(kName);
    ASSERT_TRUE(file.Write("old").Ok());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file size limit stops the write after a few bytes, root or not.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(TPosixStateFile(kName).Write(std::string(1000, 'n')).Ok() ? 1 : 0);
    }
    EXPECT_EQ(ExitOf(child), 0) << "the write was said to succeed";
    EXPECT_EQ(Got(file.Read()), "old");
    EXPECT_EQ(DataFiles(), std::vector<std::string>{kName});
}

TEST_F(PosixStateFileTest, AReaderSeesTheOldOrTheNewContentNeverAPart) {
    TPosixStateFile file(kName);
    const std::string shortContent = "short";
    const std::string longContent(IStateFile::kMaxBytes, 'L');
    ASSERT_TRUE(file.Write(shortContent).Ok());
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        ::close(pipeEnds[1]);
        TPosixStateFile mine(kName);
        int torn = 0;
        char stop = 0;
        ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
        while (::read(pipeEnds[0], &stop, 1) != 1) {
            const std::optional<std::string> seen = Got(mine.Read());
            torn += !seen || (*seen != shortContent && *seen != longContent);
        }
        ::_exit(torn == 0 ? 0 : 1);
    }
    ::close(pipeEnds[0]);
    for (int i = 0; i < 60; ++i) {
        EXPECT_TRUE(file.Write(i % 2 == 0 ? longContent : shortContent).Ok());
    }
    EXPECT_EQ(::write(pipeEnds[1], "x", 1), 1);
    ::close(pipeEnds[1]);
    EXPECT_EQ(ExitOf(reader), 0) << "the reader saw a part or nothing";
}

// A window killed at any moment of a write, again and again: the file is
// always the old content or the new, whole, never a part and never gone.
TEST_F(PosixStateFileTest, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewContentWhole) {
    const std::string first(20'000, 'a');
    const std::string second(30'000, 'b');
    TPosixStateFile file(kName);
    ASSERT_TRUE(file.Write(first).Ok());
    for (int round = 0; round < 40; ++round) {
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            TPosixStateFile mine(kName);
            for (int i = 0;; ++i) {
                // Killed in the middle of one of these: how a write ends is
                // what the reader checks, not what the writer was told.
                static_cast<void>(mine.Write(i % 2 == 0 ? second : first));
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 + 137 * round % 3000));
        ::kill(writer, SIGKILL);
        EXPECT_EQ(ExitOf(writer), -1);
        const std::optional<std::string> seen = Got(file.Read());
        ASSERT_TRUE(seen) << "round " << round << ": the file is gone";
        EXPECT_TRUE(*seen == first || *seen == second)
            << "round " << round << ": " << seen->size() << " bytes";
    }
}

// Both processes add one to a count in the file, many times over, waiting
// inside the lock between reading and writing: without the lock, counts are
// lost.
TEST_F(PosixStateFileTest, TwoProcessesTakingTheLockInTurnExcludeEachOther) {
    constexpr int kRounds = 25;
    // Long enough never to be given up on here, however busy the machine.
    constexpr milliseconds kPatient{120'000};
    const auto addOne = [](TPosixStateFile& file) {
        EXPECT_TRUE(file.Locked([&] {
                            const std::string content = Got(file.Read()).value_or("");
                            const int count = content.empty() ? 0 : std::stoi(content);
                            std::this_thread::sleep_for(milliseconds(1));
                            EXPECT_TRUE(file.Write(std::to_string(count + 1)).Ok());
                        })
                        .Ok());
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    TPosixStateFile file(kName, kPatient);
    for (int i = 0; i < kRounds; ++i) {
        addOne(file);
    }
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_EQ(ExitOf(child), 0);
    EXPECT_EQ(Got(file.Read()), std::to_string(2 * kRounds));
}

TEST_F(PosixStateFileTest, TheLockIsHeldWhileTheWorkRunsAndLetGoAfter) {
    TPosixStateFile file(kName);
    const auto othersCanLock = [&] {
        const int fd = ::open(file.LockPath().c_str(), O_RDWR | O_CLOEXEC);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return free;
    };
    int runs = 0;
    EXPECT_TRUE(file.Locked([&] {
                        ++runs;
                        EXPECT_FALSE(othersCanLock());
                        // Work that asks for the lock again runs at once under the one it holds.
                        EXPECT_TRUE(file.Locked([&] { ++runs; }).Ok());
                    })
                    .Ok());
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(othersCanLock());
    EXPECT_EQ(ModeOf(file.LockPath()), 0600U);

    // Work that throws lets go of the lock too.
    EXPECT_THROW(file.Locked([] { throw std::runtime_error("work failed"); }), std::runtime_error);
    EXPECT_TRUE(othersCanLock());
}

// Busy is the one failure of the lock that is not given way on: the
// fallback would be a lock of its own, and both windows would ask.
TEST_F(PosixStateFileTest, ALockHeldElsewhereRunsNothingAndIsToldApart) {
    constexpr milliseconds kShortWait{50};
    TPosixStateFile file(kName, kShortWait);
    fs::create_directories(folder_);
    const int held = ::open(file.LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto start = std::chrono::steady_clock::now();
    int runs = 0;
    const TSystemResult<TStatePlace> busy = file.Locked([&] { ++runs; });
    EXPECT_EQ(runs, 0) << "work ran without the lock another process holds";
    EXPECT_GE(std::chrono::steady_clock::now() - start, kShortWait) << "it did not wait";
    ASSERT_FALSE(busy.Ok());
    EXPECT_EQ(busy.Error().kind, TSystemError::TKind::HeldElsewhere);
    EXPECT_FALSE(fs::exists(runtime_ / "quorvel")) << "the fallback was used";
    ::close(held);
    const TSystemResult<TStatePlace> free = file.Locked([&] { ++runs; });
    ASSERT_TRUE(free.Ok());
    EXPECT_EQ(free.Value().whyNotStateFolder, std::nullopt);
    EXPECT_EQ(runs, 1);
}

// Another user's uid, for files that this process (root in CI) hands over.
constexpr uid_t kOtherUid = 65534;

// What a window killed mid-write left goes at the next write made under the
// lock; nothing that could still be a write, or that is not such a leftover
// of this user's, is touched.
TEST_F(PosixStateFileTest, AWriteUnderTheLockRemovesOnlyTheTemporariesThatKilledWindowsLeft) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "handing a file to another user needs root";
    }
    fs::create_directories(folder_);
    const auto put = [&](const std::string& name, bool old) {
        std::ofstream(folder_ / name) << "part of a record";
        if (old) {
            const timespec longAgo[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
            EXPECT_EQ(::utimensat(AT_FDCWD, (folder_ / name).c_str(), longAgo, 0), 0);
        }
    };
    const std::string stray = std::string(".") + kName + ".a1B2c3";
    put(stray, true);
    put(std::string(".") + kName + ".Zz9Yy8", true);
    // A write in progress, perhaps of a window that could not have the lock.
    const std::string recent = std::string(".") + kName + ".q7W8e9";
    put(recent, false);
    // Not of the pattern, though old.
    const std::vector<std::string> others = {
        std::string(".") + kName + ".abc", std::string(".") + kName + ".a1B2c3d",
        std::string(".") + kName + ".a1-2c3", "notes.a1B2c3", std::string(kName) + ".a1B2c3"};
    for (const std::string& name : others) {
        put(name, true);
    }
    const std::string foreign = std::string(".") + kName + ".f0r31g";
    put(foreign, true);
    ASSERT_EQ(::lchown((folder_ / foreign).c_str(), kOtherUid, kOtherUid), 0);
    const std::string folderOfThat = std::string(".") + kName + ".d1r3ct";
    fs::create_directory(folder_ / folderOfThat);
    const std::string link = std::string(".") + kName + ".l1nk00";
    fs::create_symlink(folder_ / stray, folder_ / link);
    std::vector<std::string> kept = others;
    kept.insert(kept.end(), {recent, foreign, folderOfThat, link, kName});

    TPosixStateFile file(kName);
    // Without the lock, nothing is taken for left behind.
    ASSERT_TRUE(file.Write("first").Ok());
    EXPECT_TRUE(fs::exists(folder_ / stray));

    ASSERT_TRUE(file.Locked([&] { EXPECT_TRUE(file.Write("second").Ok()); }).Ok());
    std::vector<std::string> left = DataFiles();
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
    EXPECT_EQ(Got(file.Read()), "second");
}

struct TTrustCase {
    const char* name;
    // Arranges the folder and its file "old" as the case has them.
    void (*arrange)(const fs::path& root, const fs::path& folder, const fs::path& file);
    // Empty: the folder is used.
    const char* why;
};

void Own(const fs::path& path, uid_t uid) {
    ASSERT_EQ(::lchown(path.c_str(), uid, static_cast<gid_t>(-1)), 0) << path;
}

void MakeOwnFolder(const fs::path& folder, const fs::path& file, mode_t folderMode,
                   mode_t fileMode) {
    fs::create_directories(folder);
    std::ofstream(file) << "old";
    ASSERT_EQ(::chmod(folder.c_str(), folderMode), 0);
    ASSERT_EQ(::chmod(file.c_str(), fileMode), 0);
}

void PrintTo(const TTrustCase& c, std::ostream* out) {
    *out << c.name;
}

class PosixStateFileTrustTest : public PosixStateFileTest,
                                public ::testing::WithParamInterface<TTrustCase> {};

TEST_P(PosixStateFileTrustTest, WhatAnotherUserCouldHaveWrittenIsNeitherReadNorWritten) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "handing files to another user needs root";
    }
    const TTrustCase& c = GetParam();
    c.arrange(root_, folder_, FilePath());
    TPosixStateFile file(kName);
    std::optional<std::string> seen;
    const TSystemResult<TStatePlace> locked = file.Locked([&] {
        seen = Got(file.Read());
        EXPECT_TRUE(file.Write("new").Ok());
    });
    ASSERT_TRUE(locked.Ok()) << locked.Error().text;
    if (c.why == nullptr) {
        EXPECT_EQ(seen, "old");
        EXPECT_EQ(locked.Value().whyNotStateFolder, std::nullopt);
        EXPECT_EQ(Got(file.Read()), "new");
        return;
    }
    // The fallback's file, not the one another user could have written.
    EXPECT_EQ(seen, "");
    ASSERT_TRUE(locked.Value().whyNotStateFolder);
    EXPECT_NE(locked.Value().whyNotStateFolder->find(c.why), std::string::npos)
        << *locked.Value().whyNotStateFolder;
    std::ifstream kept(FilePath());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PosixStateFileTrustTest,
    ::testing::Values(TTrustCase{"OwnPrivateFolder",
                                 [](const fs::path&, const fs::path& folder, const fs::path& file) {
                                     MakeOwnFolder(folder, file, 0700, 0600);
                                 },
                                 nullptr},
                      TTrustCase{"FolderOfAnotherUser",
                                 [](const fs::path&, const fs::path& folder, const fs::path& file) {
                                     MakeOwnFolder(folder, file, 0700, 0600);
                                     Own(folder, kOtherUid);
                                 },
                                 "belongs to another user"},
                      TTrustCase{"FileOfAnotherUser",
                                 [](const fs::path&, const fs::path& folder, const fs::path& file) {
                                     MakeOwnFolder(folder, file, 0700, 0600);
                                     Own(file, kOtherUid);
                                 },
                                 "belongs to another user"},
                      TTrustCase{"GroupWritableFolder",
                                 [](const fs::path&, const fs::path& folder, const fs::path& file) {
                                     MakeOwnFolder(folder, file, 0770, 0600);
                                 },
                                 "can be written by other users"},
                      TTrustCase{"WorldWritableFolder",
                                 [](const fs::path&, const fs::path& folder, const fs::path& file) {
                                     MakeOwnFolder(folder, file, 01777, 0600);
                                 },
                                 "can be written by other users"},
                      TTrustCase{"WorldWritableFile",
                                 [](const fs::path&, const fs::path& folder, const fs::path& file) {
                                     MakeOwnFolder(folder, file, 0700, 0666);
                                 },
                                 "can be written by other users"},
                      TTrustCase{"SymlinkedFolder",
                                 [](const fs::path& root, const fs::path& folder, const fs::path&) {
                                     const fs::path real = root / "real";
                                     MakeOwnFolder(real, real / kName, 0700, 0600);
                                     fs::create_directories(folder.parent_path());
                                     fs::create_directory_symlink(real, folder);
                                 },
                                 "is a symbolic link"}),
    [](const ::testing::TestParamInfo<TTrustCase>& c) { return std::string(c.param.name); });

} // namespace
} // namespace quorvel
