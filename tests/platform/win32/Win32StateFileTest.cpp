/*
 * Checks TWin32StateFile, a named file of state kept in a folder next to a `<name>.lock` file.
 * Read gives the content, or an empty string when the file is absent, and makes nothing. Write
 * replaces the whole content through temporary files named `<name>.<pid>-<n>.tmp`: a refused or
 * failed write keeps the old content and leaves no temporary behind. Locked runs work under an
 * exclusive lock on the lock file. When a fallback folder is given and the state folder can't be
 * used, the work, reads and writes move there and the result says why. Each fixture test works in
 * a fresh root under the temporary folder, and the state folder starts unmade.
 */
#include "platform/win32/Win32StateFile.h"
#include "platform/win32/WideText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using std::chrono::milliseconds;

// The same name appears in the file names that the checks spell out: internet-clock,
// internet-clock.lock and the temporaries.
constexpr const char* kName = "internet-clock";

// The content read, or none where the read failed.
std::optional<std::string> Got(const TSystemResult<std::string>& read) {
    // Folds a failed read into nullopt, so an expected "" can only mean an absent or empty file
    // and not an error.
    return read.Ok() ? std::optional<std::string>(read.Value()) : std::nullopt;
}

// Any attributes at all mean something is there, whether a file or a directory.
bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Writes bytes directly, not through TWin32StateFile, to set up files the class didn't make.
// CREATE_ALWAYS truncates an existing file. The ASSERT returns only from this helper, not from the
// test.
void PutFile(const std::wstring& path, const std::string& content) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(
        ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
    ::CloseHandle(file);
}

// Every test has a folder of its own under the temporary folder, so that it
// never sees the user's real one nor what another test left.
class Win32StateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1] = {};
        ASSERT_GT(::GetTempPathW(MAX_PATH + 1, temp), 0U);
        root_ = std::wstring(temp) + L"quorvel-state-" + std::to_wstring(::GetCurrentProcessId()) +
                L"-" + std::to_wstring(::GetTickCount64());
        ASSERT_TRUE(::CreateDirectoryW(root_.c_str(), nullptr));
        // folder_ is not made here. The tests decide whether it stays absent, becomes a file or
        // gets made.
        folder_ = root_ + L"\\Quorvel";
    }
    void TearDown() override { RemoveTree(root_); }

    // Deletes depth first, skipping "." and "..", with errors ignored.
    static void RemoveTree(const std::wstring& folder) {
        WIN32_FIND_DATAW found{};
        const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") {
                    continue;
                }
                const std::wstring path = folder + L"\\" + name;
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                    RemoveTree(path);
                } else {
                    ::DeleteFileW(path.c_str());
                }
            } while (::FindNextFileW(search, &found));
            ::FindClose(search);
        }
        ::RemoveDirectoryW(folder.c_str());
    }
    // What is in a folder, the lock file aside: a failed write leaves no
    // temporary behind.
    static std::vector<std::wstring> DataFiles(const std::wstring& folder) {
        // Any leftover temporary shows up in this list, so comparing it to a single name proves
        // none remain.
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found{};
        const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L".." && name != L"internet-clock.lock") {
                    names.push_back(name);
                }
            } while (::FindNextFileW(search, &found));
            ::FindClose(search);
        }
        return names;
    }

    std::wstring root_;
    std::wstring folder_;
};

// The one-argument constructor uses Quorvel under the user's local application data folder.
// SHGetKnownFolderPath allocates the path, which CoTaskMemFree must release.
TEST(Win32StateFileFolderTest, IsQuorvelInTheLocalApplicationDataFolder) {
    PWSTR known = nullptr;
    ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)));
    const std::wstring expected = std::wstring(known) + L"\\Quorvel";
    ::CoTaskMemFree(known);
    EXPECT_EQ(LocalAppDataFolder(), expected);
    // Naming it makes nothing.
    EXPECT_EQ(TWin32StateFile(kName).Path(), expected + L"\\internet-clock");
}

// Reading an absent file gives "" and does not create the folder. Content may hold a NUL byte, and
// writing "" leaves an empty file rather than no file. A second object sees the same content.
TEST_F(Win32StateFileTest, WriteThenReadGivesTheContent) {
    TWin32StateFile file(folder_, kName);
    EXPECT_EQ(Got(file.Read()), "");
    EXPECT_FALSE(Exists(folder_)) << "reading makes nothing";

    // The explicit length of 13 keeps the embedded NUL. The plain literal would end at it.
    ASSERT_TRUE(file.Write(std::string("first\0record\n", 13)).Ok());
    EXPECT_EQ(Got(file.Read()), std::string("first\0record\n", 13));
    ASSERT_TRUE(file.Write("2nd").Ok());
    EXPECT_EQ(Got(file.Read()), "2nd");
    ASSERT_TRUE(file.Write("").Ok());
    EXPECT_EQ(Got(file.Read()), "");
    EXPECT_EQ(DataFiles(folder_), std::vector<std::wstring>{L"internet-clock"});
    EXPECT_EQ(Got(TWin32StateFile(folder_, kName).Read()), "");
}

// Exactly kMaxBytes is accepted. One byte more is refused, and the old content stays. A file that
// grew past the limit by other means fails to read rather than being cut short.
TEST_F(Win32StateFileTest, TheLargestContentRoundTripsAndOneByteMoreIsRefused) {
    TWin32StateFile file(folder_, kName);
    const std::string largest(IStateFile::kMaxBytes, 'x');
    ASSERT_TRUE(file.Write(largest).Ok());
    EXPECT_EQ(Got(file.Read()), largest);
    EXPECT_FALSE(file.Write(largest + "x").Ok());
    EXPECT_EQ(Got(file.Read()), largest);
    PutFile(file.Path(), largest + "x");
    EXPECT_FALSE(file.Read().Ok());
}

// A directory at the file's path makes Read fail instead of giving "". Write fails too and cannot
// replace the directory, which stays as the only entry.
TEST_F(Win32StateFileTest, AFolderWhereTheFileShouldBeReadsAsNoneAndCannotBeReplaced) {
    TWin32StateFile file(folder_, kName);
    ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(file.Path().c_str(), nullptr));
    EXPECT_FALSE(file.Read().Ok());
    EXPECT_FALSE(file.Write("new").Ok());
    EXPECT_EQ(DataFiles(folder_), std::vector<std::wstring>{L"internet-clock"});
}

// The folder's path runs through a plain file. Without a fallback, Locked fails with kind Other
// before the work runs, and nothing is made beside the plain file.
TEST_F(Win32StateFileTest, AFolderThatCannotBeMadeFailsTheWriteAndLeavesNothing) {
    PutFile(root_ + L"\\plain", "plain");
    TWin32StateFile file(root_ + L"\\plain\\Quorvel", kName);
    EXPECT_FALSE(file.Write("new").Ok());
    EXPECT_FALSE(file.Read().Ok());
    // Without a fallback there is no lock to be had: nothing runs.
    int runs = 0;
    const TSystemResult<TStatePlace> locked = file.Locked([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    ASSERT_FALSE(locked.Ok());
    EXPECT_EQ(locked.Error().kind, TSystemError::TKind::Other);
    EXPECT_EQ(DataFiles(root_), std::vector<std::wstring>{L"plain"});
}

// `arrange` breaks the state folder inside a fresh root. `why` is a piece of text that
// whyNotStateFolder must contain.
struct TWin32FaultCase {
    const char* name;
    void (*arrange)(const std::wstring& root, const std::wstring& folder);
    const char* why;
};

void PrintTo(const TWin32FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class Win32StateFileFaultTest : public Win32StateFileTest,
                                public ::testing::WithParamInterface<TWin32FaultCase> {};

// With a fallback given, the work runs once. Reads and writes inside it go to the fallback, and
// the result names the fault. A second object with the same folders reads the fallback's content
// outside any lock.
TEST_P(Win32StateFileFaultTest, AFolderThatCannotBeUsedGivesWayToTheFallbackAndSaysWhy) {
    GetParam().arrange(root_, folder_);
    const std::wstring fallback = root_ + L"\\fallback";
    // The arguments are the folder, the name, the time to wait for the lock, and the fallback
    // folder.
    TWin32StateFile file(folder_, kName, TWin32StateFile::kDefaultLockWait, fallback);
    int runs = 0;
    const TSystemResult<TStatePlace> locked = file.Locked([&] {
        ++runs;
        EXPECT_TRUE(file.Write("new").Ok());
        EXPECT_EQ(Got(file.Read()), "new");
    });
    ASSERT_TRUE(locked.Ok()) << locked.Error().text;
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(locked.Value().whyNotStateFolder);
    EXPECT_NE(locked.Value().whyNotStateFolder->find(GetParam().why), std::string::npos)
        << *locked.Value().whyNotStateFolder;
    EXPECT_TRUE(Exists(fallback + L"\\internet-clock"));
    TWin32StateFile another(folder_, kName, TWin32StateFile::kDefaultLockWait, fallback);
    EXPECT_EQ(Got(another.Read()), "new");
}

// Three ways the state folder can be unusable: the folder itself is a plain file, the lock is a
// directory, or the state file is a directory. Each case expects its own words.
INSTANTIATE_TEST_SUITE_P(
    Faults, Win32StateFileFaultTest,
    ::testing::Values(TWin32FaultCase{"FolderIsAPlainFile",
                                      [](const std::wstring&, const std::wstring& folder) {
                                          PutFile(folder, "plain");
                                      },
                                      "Quorvel"},
                      TWin32FaultCase{"LockFileIsADirectory",
                                      [](const std::wstring&, const std::wstring& folder) {
                                          ::CreateDirectoryW(folder.c_str(), nullptr);
                                          ::CreateDirectoryW(
                                              (folder + L"\\internet-clock.lock").c_str(), nullptr);
                                      },
                                      "internet-clock.lock is a directory"},
                      TWin32FaultCase{"FileIsADirectory",
                                      [](const std::wstring&, const std::wstring& folder) {
                                          ::CreateDirectoryW(folder.c_str(), nullptr);
                                          ::CreateDirectoryW((folder + L"\\internet-clock").c_str(),
                                                             nullptr);
                                      },
                                      "internet-clock is a directory"}),
    [](const ::testing::TestParamInfo<TWin32FaultCase>& c) { return std::string(c.param.name); });

// The folder mended: what was kept in the fallback meanwhile is read from
// it until the folder's own first write, which then decides.
TEST_F(Win32StateFileTest, AMendedFolderGivesWhatTheFallbackKeptUntilItsOwnFirstWrite) {
    // Content is first written while the folder is blocked, so it goes to the fallback. Deleting
    // the blocking file then mends the folder.
    const std::wstring fallback = root_ + L"\\fallback";
    PutFile(folder_, "plain");
    TWin32StateFile blocked(folder_, kName, TWin32StateFile::kDefaultLockWait, fallback);
    ASSERT_TRUE(blocked.Locked([&] { EXPECT_TRUE(blocked.Write("kept").Ok()); }).Ok());
    ASSERT_TRUE(::DeleteFileW(folder_.c_str()));

    TWin32StateFile mended(folder_, kName, TWin32StateFile::kDefaultLockWait, fallback);
    // With no file of its own yet, the mended folder gives the fallback's content, both outside
    // and inside the lock. Once it writes, its own file exists, and a new object reads that file
    // instead.
    EXPECT_EQ(Got(mended.Read()), "kept");
    const TSystemResult<TStatePlace> locked = mended.Locked([&] {
        EXPECT_EQ(Got(mended.Read()), "kept");
        EXPECT_TRUE(mended.Write("new").Ok());
        EXPECT_EQ(Got(mended.Read()), "new");
    });
    ASSERT_TRUE(locked.Ok()) << locked.Error().text;
    EXPECT_FALSE(locked.Value().whyNotStateFolder);
    EXPECT_TRUE(Exists(folder_ + L"\\internet-clock"));
    EXPECT_EQ(
        Got(TWin32StateFile(folder_, kName, TWin32StateFile::kDefaultLockWait, fallback).Read()),
        "new");
}

// Without FILE_SHARE_DELETE, the open handle stops the file from being replaced. The write fails,
// the old content stays, and no temporary is left.
TEST_F(Win32StateFileTest, AFileThatCannotBeReplacedKeepsItsContent) {
    TWin32StateFile file(folder_, kName);
    ASSERT_TRUE(file.Write("old").Ok());
    // Open without leave to delete: it cannot be replaced while so held.
    const HANDLE held = ::CreateFileW(file.Path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(file.Write("new").Ok());
    ::CloseHandle(held);
    EXPECT_EQ(Got(file.Read()), "old");
    EXPECT_EQ(DataFiles(folder_), std::vector<std::wstring>{L"internet-clock"});
}

// The id of a process that has ended: a child that exits at once.
DWORD EndedProcessId() {
    // CreateProcessW may write into its command line, so the command has to be a writable array
    // and not a literal.
    wchar_t command[] = L"cmd.exe /c exit 0";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!::CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &child)) {
        // Zero means no child could be started. The caller asserts it is nonzero.
        return 0;
    }
    ::WaitForSingleObject(child.hProcess, INFINITE);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    return child.dwProcessId;
}

// Write removes `internet-clock.<pid>-<n>.tmp` only when that process has ended. A temporary of
// this process, one with a non-numeric id, and one of another name are all kept.
TEST_F(Win32StateFileTest, TheNextWriteRemovesTemporariesThatAnEndedWindowLeft) {
    TWin32StateFile file(folder_, kName);
    ASSERT_TRUE(file.Write("old").Ok());
    const DWORD ended = EndedProcessId();
    ASSERT_NE(ended, 0U) << "no child process";
    const std::wstring stray = L"internet-clock." + std::to_wstring(ended) + L"-3.tmp";
    // A window that still runs (this one) may be writing its own right now;
    // and what is not our temporary is not ours to remove.
    const std::wstring running =
        L"internet-clock." + std::to_wstring(::GetCurrentProcessId()) + L"-7.tmp";
    const std::vector<std::wstring> others{L"internet-clock.x-1.tmp",
                                           L"other." + std::to_wstring(ended) + L"-1.tmp"};
    for (const std::wstring& name : {stray, running, others[0], others[1]}) {
        PutFile(folder_ + L"\\" + name, "half");
    }
    ASSERT_TRUE(file.Write("new").Ok());
    EXPECT_EQ(Got(file.Read()), "new");
    EXPECT_FALSE(Exists(folder_ + L"\\" + stray));
    EXPECT_TRUE(Exists(folder_ + L"\\" + running));
    for (const std::wstring& name : others) {
        EXPECT_TRUE(Exists(folder_ + L"\\" + name)) << Utf8FromWide(name);
    }
}

// Locks on a file belong to handles, so a second handle in this process behaves like another
// window.
TEST_F(Win32StateFileTest, TheLockIsHeldWhileTheWorkRunsAndLetGoAfter) {
    TWin32StateFile file(folder_, kName);
    // Locks belong to handles: another handle stands for another window.
    const auto othersCanLock = [&] {
        // OPEN_EXISTING: this works only once Locked has made the lock file.
        const HANDLE other = ::CreateFileW(file.LockPath().c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        OVERLAPPED range{};
        // Tries byte 0 at once, without waiting, and releases it straight away if the lock is had.
        const bool free = other != INVALID_HANDLE_VALUE &&
                          ::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                                       0, 1, 0, &range);
        if (free) {
            OVERLAPPED again{};
            ::UnlockFileEx(other, 0, 1, 0, &again);
        }
        if (other != INVALID_HANDLE_VALUE) {
            ::CloseHandle(other);
        }
        return free;
    };
    int runs = 0;
    EXPECT_TRUE(file.Locked([&] {
                        ++runs;
                        EXPECT_FALSE(othersCanLock());
                        // A nested Locked on the same object runs its work instead of waiting on
                        // itself, so runs reaches 2.
                        EXPECT_TRUE(file.Locked([&] { ++runs; }).Ok());
                    })
                    .Ok());
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(othersCanLock());
}

// `second` waits only 50 ms for the lock that `first` holds during its work. It must really wait
// that long, then fail as HeldElsewhere without running anything. Once `first` lets go, `second`
// gets the lock.
TEST_F(Win32StateFileTest, ALockNotHadInTimeRunsNothing) {
    constexpr milliseconds kShortWait{50};
    TWin32StateFile first(folder_, kName);
    TWin32StateFile second(folder_, kName, kShortWait);
    int runs = 0;
    EXPECT_TRUE(first
                    .Locked([&] {
                        const auto start = std::chrono::steady_clock::now();
                        const TSystemResult<TStatePlace> busy = second.Locked([&] { ++runs; });
                        EXPECT_FALSE(busy.Ok());
                        EXPECT_EQ(busy.Error().kind, TSystemError::TKind::HeldElsewhere);
                        EXPECT_GE(std::chrono::steady_clock::now() - start, kShortWait)
                            << "it did not wait";
                    })
                    .Ok());
    EXPECT_EQ(runs, 0) << "work ran without the lock another window holds";
    EXPECT_TRUE(second.Locked([&] { ++runs; }).Ok());
    EXPECT_EQ(runs, 1);
}

// Under wine a file's owner is its Unix owner's: the script that runs this
// hands the state file of a folder to another user before it starts.
TEST(Win32StateFileOwnerTest, AFileHandedToAnotherUserIsNotRead) {
    // The owner check needs a file that belongs to another user, which only the outside script
    // sets up. Otherwise the test is skipped.
    const char* folder = std::getenv("QUORVEL_FOREIGN_STATE_FOLDER");
    if (folder == nullptr) {
        GTEST_SKIP() << "run by foreign_owner_under_wine.sh";
    }
    TWin32StateFile file(WideFromUtf8(folder), kName);
    const TSystemResult<std::string> read = file.Read();
    ASSERT_FALSE(read.Ok());
    EXPECT_NE(read.Error().text.find("belongs to another user"), std::string::npos)
        << read.Error().text;
}

} // namespace
} // namespace quorvel
