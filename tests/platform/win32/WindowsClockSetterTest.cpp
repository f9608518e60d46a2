/*
 * Runs TWindowsClockSetter::AdjustClock against a recorder of the Win32 calls it needs, and checks
 * three things for each Windows version and each failing step: the result, the name of the failing
 * call, and the exact order of calls. TRecordingWindows hands out a TWindowsClockCalls whose
 * lambdas capture it, so every call the setter makes lands in its events list. A call with
 * unexpected arguments is marked in the event text instead of failing on the spot. The cases pin
 * down the sequence: open the token, look up and enable the privilege, read the clock, set it,
 * optionally broadcast, restore the privilege and close the token. Cleanup depends on how far that
 * sequence got.
 */
#include "platform/win32/WindowsClockSetter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// NT versions differ only in major and minor. Per the cases, 6.1 and 5.0 set the clock without a
// broadcast, while 4.0 broadcasts WM_TIMECHANGE after the set and before the restore.
constexpr TWindowsVersion kWindows7{kVerPlatformWin32Nt, 6, 1};
constexpr TWindowsVersion kWindows2000{kVerPlatformWin32Nt, 5, 0};
constexpr TWindowsVersion kNt4{kVerPlatformWin32Nt, 4, 0};
// A platform id other than kVerPlatformWin32Nt takes the path with no token calls at all, as both
// kWindows98 cases show.
constexpr TWindowsVersion kWindows98{1, 4, 10};

// What the clock reads when the setter looks, and the offset that takes it
// to the leap day's 12:15:07.123.
constexpr TWin32SystemTime kClockReads{2024, 2, 4, 29, 12, 15, 5, 623};
// Adding 1.5 s to kClockReads gives 05.623 + 1.500 = 07.123 within the same minute, so kSet keeps
// the date, weekday 4, hour and minute unchanged.
constexpr std::int64_t kOffsetUs = 1'500'000;

// The calls that fail in a case; the rest succeed.
enum class TStep { None, Open, Lookup, Enable, FirstSet, Restore };

// Stands in for Windows and writes down every call, with a word on anything
// that differs from what the system expects at that point.
class TRecordingWindows {
public:
    // failing_ names at most one step to fail; TStep::None lets every call succeed.
    explicit TRecordingWindows(TStep failing) : failing_(failing) {}

    TWindowsClockCalls Calls() {
        TWindowsClockCalls calls;
        // Any access mask other than adjust-privileges plus query is recorded as bad. On success
        // the fixed kToken is written, so later calls can be checked against it.
        calls.openProcessToken = [this](std::uint32_t access, TTokenHandle& token) {
            Record(access == (kTokenAdjustPrivileges | kTokenQuery)
                       ? "OpenProcessToken"
                       : "OpenProcessToken bad access");
            if (failing_ == TStep::Open) {
                return false;
            }
            token = kToken;
            return true;
        };
        // The privilege name must be exactly SeSystemtimePrivilege; on success the fixed id goes
        // back, and the enable request must then carry it.
        calls.lookupPrivilegeValue = [this](const wchar_t* name, TPrivilegeId& id) {
            Record(std::wstring(name) == L"SeSystemtimePrivilege"
                       ? "LookupPrivilegeValue"
                       : "LookupPrivilegeValue bad name");
            if (failing_ == TStep::Lookup) {
                return false;
            }
            id = kSystemtimeId;
            return true;
        };
        // One callback serves both uses of AdjustTokenPrivileges, told apart by whether a
        // previous-state pointer is passed. With a pointer it is the enable, which must enable
        // only that privilege. Without one it is the restore, which must pass back exactly the
        // state the enable reported.
        calls.adjustTokenPrivileges = [this](TTokenHandle token, const TPrivilegeState& state,
                                             TPrivilegeState* previous) {
            const std::string onToken = token == kToken ? "" : " bad token";
            if (previous != nullptr) {
                const bool enablesOnlyIt =
                    state == TPrivilegeState{1, kSystemtimeId, kSePrivilegeEnabled};
                Record((enablesOnlyIt ? "EnablePrivilege" : "EnablePrivilege bad request") +
                       onToken);
                if (failing_ == TStep::Enable) {
                    return false;
                }
                *previous = kEarlierState;
                return true;
            }
            Record((state == kEarlierState ? "RestorePrivilege" : "RestorePrivilege bad state") +
                   onToken);
            // A failing restore still returns false here, so FailedRestoreStillClosesAndSucceeds
            // can show the setter goes on to close the handle and still reports Set.
            return failing_ != TStep::Restore;
        };
        calls.getSystemTime = [this] {
            Record("GetSystemTime");
            return kClockReads;
        };
        calls.setSystemTime = [this](const TWin32SystemTime& t) -> std::uint32_t {
            char text[64];
            // The requested SYSTEMTIME is formatted field by field, so kSet pins every field,
            // weekday included: 2024-02-29 (4) 12:15:07.123.
            std::snprintf(text, sizeof text,
                          "SetSystemTime %04u-%02u-%02u (%u) %02u:%02u:%02u.%03u", t.year, t.month,
                          t.day, t.dayOfWeek, t.hour, t.minute, t.second, t.milliseconds);
            Record(text);
            ++sets_;
            // Only the first set fails under TStep::FirstSet, with privilege-not-held. Every case
            // expects at most one kSet event, so a retry by the setter would show up as an extra
            // event.
            const bool fails = failing_ == TStep::FirstSet && sets_ == 1;
            return fails ? kErrorPrivilegeNotHeld : kErrorSuccess;
        };
        calls.sendMessage = [this](std::uintptr_t window, std::uint32_t message,
                                   std::uintptr_t wParam, std::intptr_t lParam) {
            // Only HWND_BROADCAST with WM_TIMECHANGE and both parameters zero counts as the
            // expected broadcast; any other message is recorded as "SendMessage other".
            const bool timeChange =
                window == kHwndBroadcast && message == kWmTimeChange && wParam == 0 && lParam == 0;
            Record(timeChange ? "Broadcast WM_TIMECHANGE" : "SendMessage other");
        };
        calls.closeHandle = [this](TTokenHandle handle) {
            Record(handle == kToken ? "CloseHandle" : "CloseHandle bad handle");
        };
        return calls;
    }

    std::vector<std::string> events;

private:
    // Fixed handle and id values that the callbacks compare against; a different handle reaching
    // AdjustTokenPrivileges or CloseHandle is recorded as bad.
    static constexpr TTokenHandle kToken{0x4d2};
    static constexpr TPrivilegeId kSystemtimeId{12, 0};
    // Held but disabled: what an administrator's token says before the call.
    static constexpr TPrivilegeState kEarlierState{1, kSystemtimeId, 0};

    void Record(std::string event) { events.push_back(std::move(event)); }

    TStep failing_;
    // Counts SetSystemTime calls over the recorder's life, which is what limits FirstSet to one
    // failing call.
    int sets_ = 0;
};

const std::string kRead = "GetSystemTime";
// The one set every successful case expects: the clock read plus kOffsetUs.
const std::string kSet = "SetSystemTime 2024-02-29 (4) 12:15:07.123";
// The detail name expected when SetSystemTime returns kErrorPrivilegeNotHeld, a return the setter
// reports as NotPermitted.
constexpr const char* kNotHeld = "ERROR_PRIVILEGE_NOT_HELD";

struct TSequenceCase {
    std::string name;
    TWindowsVersion version;
    TStep failing;
    // Kept apart rather than as one outcome, whose string a case table
    // cannot hold without a false warning of GCC 12.
    TClockSetResult result;
    // Name of the failing system call, or empty when the setter succeeded; compared against
    // outcome.system.name.
    const char* detail;
    std::vector<std::string> events;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TSequenceCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowsClockSetterTest : public ::testing::TestWithParam<TSequenceCase> {};

// Each case builds a fresh recorder, so sets_ and events start empty. The setter then gets the
// version and its calls and is asked to move the clock by kOffsetUs.
TEST_P(WindowsClockSetterTest, CallsTheSystemInOrder) {
    const TSequenceCase& c = GetParam();
    TRecordingWindows windows(c.failing);
    TWindowsClockSetter setter(windows.Calls(), c.version);
    const TClockSetOutcome outcome = setter.AdjustClock(kOffsetUs);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.system.name, c.detail);
    EXPECT_EQ(windows.events, c.events);
}

// Each case name becomes the test name through the generator lambda at the end, so names must be
// unique and valid gtest identifiers. Read together, the cases require the following. A failed
// open leaves nothing to close. A failed lookup or enable closes the token without any restore. A
// failed set is never broadcast, but still restores and closes. A failed restore changes neither
// the closing nor the Set result.
INSTANTIATE_TEST_SUITE_P(
    Paths, WindowsClockSetterTest,
    ::testing::Values(TSequenceCase{"Nt6SetsOnceWithoutBroadcast",
                                    kWindows7,
                                    TStep::None,
                                    TClockSetResult::Set,
                                    "",
                                    {"OpenProcessToken", "LookupPrivilegeValue", "EnablePrivilege",
                                     kRead, kSet, "RestorePrivilege", "CloseHandle"}},
                      TSequenceCase{"Nt5NeedsNoBroadcast",
                                    kWindows2000,
                                    TStep::None,
                                    TClockSetResult::Set,
                                    "",
                                    {"OpenProcessToken", "LookupPrivilegeValue", "EnablePrivilege",
                                     kRead, kSet, "RestorePrivilege", "CloseHandle"}},
                      TSequenceCase{"Nt4BroadcastsAfterTheSetting",
                                    kNt4,
                                    TStep::None,
                                    TClockSetResult::Set,
                                    "",
                                    {"OpenProcessToken", "LookupPrivilegeValue", "EnablePrivilege",
                                     kRead, kSet, "Broadcast WM_TIMECHANGE", "RestorePrivilege",
                                     "CloseHandle"}},
                      TSequenceCase{"OtherFamilyHasNoTokenAndBroadcasts",
                                    kWindows98,
                                    TStep::None,
                                    TClockSetResult::Set,
                                    "",
                                    {kRead, kSet, "Broadcast WM_TIMECHANGE"}},
                      TSequenceCase{"OtherFamilyFailedSettingIsNotBroadcast",
                                    kWindows98,
                                    TStep::FirstSet,
                                    TClockSetResult::NotPermitted,
                                    kNotHeld,
                                    {kRead, kSet}},
                      TSequenceCase{"TokenNotOpened",
                                    kWindows7,
                                    TStep::Open,
                                    TClockSetResult::Failed,
                                    "OpenProcessToken",
                                    {"OpenProcessToken"}},
                      TSequenceCase{"PrivilegeNotFoundClosesTheToken",
                                    kWindows7,
                                    TStep::Lookup,
                                    TClockSetResult::Failed,
                                    "LookupPrivilegeValue",
                                    {"OpenProcessToken", "LookupPrivilegeValue", "CloseHandle"}},
                      TSequenceCase{"AdjustmentRefusedClosesTheToken",
                                    kWindows7,
                                    TStep::Enable,
                                    TClockSetResult::Failed,
                                    "AdjustTokenPrivileges",
                                    {"OpenProcessToken", "LookupPrivilegeValue", "EnablePrivilege",
                                     "CloseHandle"}},
                      TSequenceCase{"FailedSettingRestoresAndCloses",
                                    kWindows7,
                                    TStep::FirstSet,
                                    TClockSetResult::NotPermitted,
                                    kNotHeld,
                                    {"OpenProcessToken", "LookupPrivilegeValue", "EnablePrivilege",
                                     kRead, kSet, "RestorePrivilege", "CloseHandle"}},
                      TSequenceCase{"Nt4FailedSettingIsNotBroadcast",
                                    kNt4,
                                    TStep::FirstSet,
                                    TClockSetResult::NotPermitted,
                                    kNotHeld,
                                    {"OpenProcessToken", "LookupPrivilegeValue", "EnablePrivilege",
                                     kRead, kSet, "RestorePrivilege", "CloseHandle"}},
                      TSequenceCase{"FailedRestoreStillClosesAndSucceeds",
                                    kWindows7,
                                    TStep::Restore,
                                    TClockSetResult::Set,
                                    "",
                                    {"OpenProcessToken", "LookupPrivilegeValue", "EnablePrivilege",
                                     kRead, kSet, "RestorePrivilege", "CloseHandle"}}),
    [](const ::testing::TestParamInfo<TSequenceCase>& param) { return param.param.name; });

// A clock that would leave the years a SYSTEMTIME holds is never set.
TEST(WindowsClockSetterRecordTest, AnOffsetBeyondSystemTimeIsNeverSet) {
    // 30,000 × 366 × 86,400 × 1,000,000 = 948,672,000,000,000,000 µs, about 9.5e17. That fits in
    // int64, yet it moves the 2024 reading by over 30,000 years either way.
    constexpr std::int64_t kThirtyThousandYearsUs = 30'000LL * 366 * 86'400 * 1'000'000;
    // Out-of-range time is a failure of its own, named "no SYSTEMTIME" rather than after a system
    // call.
    const TClockSetOutcome none{TClockSetResult::Failed, "no SYSTEMTIME"};
    TRecordingWindows nt(TStep::None);
    EXPECT_EQ(TWindowsClockSetter(nt.Calls(), kWindows7).AdjustClock(kThirtyThousandYearsUs), none);
    // On NT the clock is read and no set is made, but the privilege is still restored and the
    // token closed.
    EXPECT_EQ(nt.events, (std::vector<std::string>{"OpenProcessToken", "LookupPrivilegeValue",
                                                   "EnablePrivilege", kRead, "RestorePrivilege",
                                                   "CloseHandle"}));
    TRecordingWindows other(TStep::None);
    EXPECT_EQ(TWindowsClockSetter(other.Calls(), kWindows98).AdjustClock(-kThirtyThousandYearsUs),
              none);
    // The other family takes no token, so the read alone is recorded, and nothing is broadcast
    // without a set.
    EXPECT_EQ(other.events, std::vector<std::string>{kRead});
}

} // namespace
} // namespace quorvel
