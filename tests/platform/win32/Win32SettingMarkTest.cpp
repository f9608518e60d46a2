/*
 * Checks TWin32SettingMark, a mark shared between processes. It is taken as a setting.lock in the
 * first of its folders that can be made. Take reports Held, HeldElsewhere or Unavailable, with
 * words saying why. The fixture gives every test a fresh root with two candidate folders, First
 * before Second. One test starts this same executable as a child process that takes the mark and
 * is then killed, to show that a killed holder frees it.
 */
#include "platform/win32/Win32SettingMark.h"
#include "platform/win32/WideText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

namespace quorvel {
namespace {

using TState = TSettingMarkTaken::TState;

// Every test has folders of its own under the temporary folder, not yet made.
class Win32SettingMarkTest : public ::testing::Test {
protected:
    // The process id plus the tick count keeps roots apart across parallel runs and reruns. Only
    // the root is made, so each test decides what First and Second become.
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1] = {};
        ASSERT_GT(::GetTempPathW(MAX_PATH + 1, temp), 0U);
        root_ = std::wstring(temp) + L"quorvel-mark-" + std::to_wstring(::GetCurrentProcessId()) +
                L"-" + std::to_wstring(::GetTickCount64());
        ASSERT_TRUE(::CreateDirectoryW(root_.c_str(), nullptr));
    }
    // Best effort, with results ignored. Both folders may have been made as files or directories,
    // and setting.lock may be a file or a directory. The held marker comes from the child process.
    void TearDown() override {
        for (const std::wstring& folder : {First(), Second()}) {
            ::DeleteFileW((folder + L"\\held").c_str());
            ::DeleteFileW((folder + L"\\setting.lock").c_str());
            ::RemoveDirectoryW((folder + L"\\setting.lock").c_str());
            ::DeleteFileW(folder.c_str());
            ::RemoveDirectoryW(folder.c_str());
        }
        ::RemoveDirectoryW(root_.c_str());
    }
    std::wstring First() const { return root_ + L"\\Quorvel"; }
    std::wstring Second() const { return root_ + L"\\Fallback"; }
    // Each call builds a new mark, so two results stand for two separate holders.
    TWin32SettingMark Mark() const { return TWin32SettingMark({First(), Second()}); }
    static bool Exists(const std::wstring& path) {
        return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    std::wstring root_;
};

// `other` lives through the whole test. Once `first` and `held` both go out of scope at the
// closing brace, the mark becomes free and `other` can take it.
TEST_F(Win32SettingMarkTest, OneSettingHoldsTheMarkUntilItEndsAndAnotherMeanwhileIsRefused) {
    TWin32SettingMark other = Mark();
    {
        TWin32SettingMark first = Mark();
        const TSettingMarkTaken held = first.Take();
        ASSERT_EQ(held.State(), TState::Held) << held.Words();
        EXPECT_TRUE(Exists(First() + L"\\setting.lock"));
        const TSettingMarkTaken refused = other.Take();
        EXPECT_EQ(refused.State(), TState::HeldElsewhere);
        EXPECT_NE(refused.Words().find("setting.lock is held by another setting"),
                  std::string::npos);
    }
    EXPECT_EQ(other.Take().State(), TState::Held);
}

// A window in the middle of a setting, as the test below starts it: it
// holds the mark until it is ended, and says so with a file beside it.
TEST(Win32SettingMarkWindow, HoldsTheMarkUntilEnded) {
    // This test does its work only in the child process that the test below starts with this
    // variable set. Anywhere else it is skipped.
    const char* folder = std::getenv("QUORVEL_MARK_FOLDER");
    if (folder == nullptr) {
        GTEST_SKIP() << "started only by the test of a window ended mid-setting";
    }
    TWin32SettingMark mark({WideFromUtf8(folder)});
    const TSettingMarkTaken held = mark.Take();
    ASSERT_EQ(held.State(), TState::Held);
    // CREATE_NEW makes the marker that tells the parent the mark is now held.
    const HANDLE said = ::CreateFileW((WideFromUtf8(folder) + L"\\held").c_str(), GENERIC_WRITE, 0,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ::CloseHandle(said);
    // Bounded, should the test fail to end it.
    ::Sleep(60'000);
}

// Starts this executable filtered to Win32SettingMarkWindow. The variable is set just before
// CreateProcessW, so the child inherits it, and is cleared right after, so later tests don't see
// it. The parent waits up to 3,000 × 10 ms (30 s) for the child's marker.
TEST_F(Win32SettingMarkTest, AWindowEndedMidSettingLeavesTheMarkFree) {
    wchar_t self[MAX_PATH] = {};
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0U);
    std::wstring command =
        L"\"" + std::wstring(self) + L"\" --gtest_filter=Win32SettingMarkWindow.*";
    ASSERT_TRUE(::SetEnvironmentVariableW(L"QUORVEL_MARK_FOLDER", First().c_str()));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION window{};
    const bool started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                          nullptr, nullptr, &startup, &window);
    ::SetEnvironmentVariableW(L"QUORVEL_MARK_FOLDER", nullptr);
    ASSERT_TRUE(started);
    for (int waits = 0; waits < 3'000 && !Exists(First() + L"\\held"); ++waits) {
        ::Sleep(10);
    }
    // The child holds the lock in First, and the result here is HeldElsewhere rather than a move
    // to Second. A mark held elsewhere is not a reason to fall back.
    TWin32SettingMark mark = Mark();
    // The state is read before any check, so the child is always killed and awaited even if an
    // expectation fails.
    const TState whileItRuns = mark.Take().State();
    ::TerminateProcess(window.hProcess, 9);
    EXPECT_EQ(::WaitForSingleObject(window.hProcess, 30'000), WAIT_OBJECT_0);
    ::CloseHandle(window.hThread);
    ::CloseHandle(window.hProcess);
    EXPECT_EQ(whileItRuns, TState::HeldElsewhere);
    EXPECT_EQ(mark.Take().State(), TState::Held);
}

// A plain file named Quorvel stops First from being made as a folder, so the mark moves to Second.
TEST_F(Win32SettingMarkTest, AFolderThatCannotBeMadeGivesWayToTheFallback) {
    // A file where the folder should be.
    const HANDLE file = ::CreateFileW(First().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
    TWin32SettingMark mark = Mark();
    EXPECT_EQ(mark.Take().State(), TState::Held);
    EXPECT_TRUE(Exists(Second() + L"\\setting.lock"));
}

// With First the only folder and a directory sitting at setting.lock, the state is Unavailable,
// not HeldElsewhere, and the words name the lock.
TEST_F(Win32SettingMarkTest, WithNoPlaceTheSettingIsNotHeldBackAndSaysWhy) {
    ASSERT_TRUE(::CreateDirectoryW(First().c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((First() + L"\\setting.lock").c_str(), nullptr));
    TWin32SettingMark mark({First()});
    const TSettingMarkTaken taken = mark.Take();
    EXPECT_EQ(taken.State(), TState::Unavailable);
    EXPECT_NE(taken.Words().find("setting.lock"), std::string::npos) << taken.Words();
}

} // namespace
} // namespace quorvel
