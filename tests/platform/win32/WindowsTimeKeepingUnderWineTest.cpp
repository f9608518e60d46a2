#include "platform/win32/TimeAdjustmentClockSync.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32WindowsTimeCalls.h"
#include "platform/win32/WindowsTimeKeepingStep.h"
#include "sntp/TimeServiceSettingsLine.h"
#include "tests/support/ClockRightUnderWine.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// The keeping step, started as the window starts it, against stand-ins for
// what wine lacks: this program is the step, and also, copied into the
// prefix's system folder, a w32tm.exe that records how it was started and
// ends with the code a case asks for, and the service registered as W32Time.
namespace quorvel {
namespace {

using TAction = TKeepingRequest::TAction;

constexpr const char* kRecordFolder = "C:\\quorvel-stand-ins";
constexpr const char* kToolCalls = "C:\\quorvel-stand-ins\\w32tm-calls.txt";
// Each line is "arguments=decimal code", appended by AskW32tmToEndWith. SetUp deletes the file, so
// every w32tm call ends with 0 unless a test asks otherwise.
constexpr const char* kToolExitCodes = "C:\\quorvel-stand-ins\\w32tm-exit-codes.txt";
// Must stay equal to the narrow literal that main compares argv[1] with, or the registered service
// would start the test runner instead.
constexpr const wchar_t* kServiceOption = L"--stand-in-service";
constexpr const wchar_t* kParametersKey =
    L"SYSTEM\\CurrentControlSet\\Services\\W32Time\\Parameters";
constexpr const wchar_t* kNtpClientKey =
    L"SYSTEM\\CurrentControlSet\\Services\\W32Time\\TimeProviders\\NtpClient";
constexpr const wchar_t* kPolicyKey = L"SOFTWARE\\Policies\\Microsoft\\W32Time";
// The tests expect this key to be absent after a stop and after every refusal.
constexpr const wchar_t* kBeforeKey = L"SOFTWARE\\Quorvel\\Windows Time before keeping";

// The running executable's full path: main uses it to choose a role, and it is the source of every
// copy made as the tool or the service.
std::wstring OwnPath() {
    wchar_t path[MAX_PATH]{};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::wstring SystemFolder() {
    wchar_t folder[MAX_PATH]{};
    GetSystemDirectoryW(folder, MAX_PATH);
    return folder;
}

// Where the keeping step is expected to run w32tm from. SetUp copies the program back here before
// each test because the "w32tm missing" case deletes it.
std::wstring ToolPath() {
    return SystemFolder() + L"\\w32tm.exe";
}

// Ordinal comparison that ignores case (the TRUE argument), so "\W32TM.EXE" matches "\w32tm.exe"
// too. The size check comes first so the pointer arithmetic never goes before the start of text.
bool EndsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() &&
           CompareStringOrdinal(text.c_str() + text.size() - end.size(), -1, end.c_str(), -1,
                                TRUE) == CSTR_EQUAL;
}

// As w32tm.exe: one line of what started it, then the code asked for.
int RunAsStandInTool() {
    const std::string commandLine = Utf8FromWide(GetCommandLineW());
    // One line per start, as "own path|command line"; ToolCall builds the same form for
    // comparison.
    std::ofstream(kToolCalls, std::ios::app)
        << Utf8FromWide(OwnPath()) << '|' << commandLine << '\n';
    std::ifstream codes(kToolExitCodes);
    for (std::string line; std::getline(codes, line);) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string arguments = line.substr(0, equals);
        // An entry matches only as a whole space-separated tail. For example, "/resync" matches a
        // command line ending in ".exe\" /resync" but not one ending in "x/resync". The strict
        // size check keeps the index before the tail in range. The first matching line wins.
        if (commandLine.size() > arguments.size() && commandLine.ends_with(arguments) &&
            commandLine[commandLine.size() - arguments.size() - 1] == ' ') {
            // The code is written in decimal, so 0x800705B4 is stored as 2147812788. The int
            // conversion wraps it, and the exit code is read back as the same 32 bits.
            return static_cast<int>(std::stoul(line.substr(equals + 1)));
        }
    }
    // With no file or no matching line, the tool succeeds.
    return 0;
}

// Shared between ServiceMain and the control handler, which run on different threads of the
// service process.
SERVICE_STATUS_HANDLE serviceStatus = nullptr;
HANDLE serviceStop = nullptr;

void ReportServiceState(DWORD state) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    // Stop is accepted only while running; every other reported state accepts no controls.
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    SetServiceStatus(serviceStatus, &status);
}

DWORD WINAPI ServiceControl(DWORD control, DWORD, LPVOID, LPVOID) {
    if (control == SERVICE_CONTROL_STOP) {
        ReportServiceState(SERVICE_STOP_PENDING);
        SetEvent(serviceStop);
    }
    return NO_ERROR;
}

// The event exists before the handler is registered, so a stop arriving at once has something to
// signal. The service stays running until that stop comes.
void WINAPI ServiceMain(DWORD, LPWSTR*) {
    serviceStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    serviceStatus = RegisterServiceCtrlHandlerExW(L"W32Time", &ServiceControl, nullptr);
    ReportServiceState(SERVICE_RUNNING);
    WaitForSingleObject(serviceStop, INFINITE);
    ReportServiceState(SERVICE_STOPPED);
}

int RunAsStandInService() {
    wchar_t name[] = L"W32Time";
    SERVICE_TABLE_ENTRYW table[] = {{name, &ServiceMain}, {nullptr, nullptr}};
    // Blocks until the service has stopped, and fails with exit 1 if the process was not started
    // by the service manager.
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}

// What the registry holds, read back as any program would.
std::optional<std::string> ReadText(const wchar_t* key, const wchar_t* name) {
    // A missing value, a value of another type or one longer than 511 characters all read as
    // nullopt.
    wchar_t text[512]{};
    DWORD bytes = sizeof text;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, text, &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return Utf8FromWide(text);
}

std::optional<DWORD> ReadNumber(const wchar_t* key, const wchar_t* name) {
    DWORD number = 0;
    DWORD bytes = sizeof number;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_DWORD, nullptr, &number, &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return number;
}

// The order is NtpServer, Type, SpecialPollInterval, matching each TW32TimeValues literal below.
TW32TimeValues RegistryValues() {
    return {ReadText(kParametersKey, L"NtpServer"), ReadText(kParametersKey, L"Type"),
            ReadNumber(kNtpClientKey, L"SpecialPollInterval")};
}

bool KeyExists(const wchar_t* key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(opened);
    return true;
}

// A field left at 0 means that query failed, so a missing service never equals kDemandStopped.
struct TServiceSeen {
    DWORD startType = 0;
    DWORD state = 0;
    friend bool operator==(const TServiceSeen&, const TServiceSeen&) = default;
};

SC_HANDLE OpenStandInService(DWORD access) {
    // Opened on the first call and kept for the life of the process.
    static SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    return OpenServiceW(manager, L"W32Time", access);
}

TServiceSeen ServiceSeen() {
    SC_HANDLE service = OpenStandInService(SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
    TServiceSeen seen;
    std::vector<unsigned char> buffer(8192);
    DWORD bytes = 0;
    if (QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                            static_cast<DWORD>(buffer.size()), &bytes)) {
        seen.startType = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data())->dwStartType;
    }
    SERVICE_STATUS status{};
    if (QueryServiceStatus(service, &status)) {
        seen.state = status.dwCurrentState;
    }
    CloseServiceHandle(service);
    return seen;
}

std::vector<std::string> ToolCalls() {
    std::vector<std::string> calls;
    std::ifstream file(kToolCalls);
    for (std::string line; std::getline(file, line);) {
        calls.push_back(line);
    }
    return calls;
}

// Expected record line for a start by the quoted full system-folder path. For example, "/resync"
// gives "<tool>|\"<tool>\" /resync". A start through the copy in the current folder would record a
// different path.
std::string ToolCall(const std::string& arguments) {
    const std::string tool = Utf8FromWide(ToolPath());
    return tool + "|\"" + tool + "\" " + arguments;
}

// Starts this same program in its own process, where main routes keeping arguments to
// RunSystemKeepingStep. Returns 0xFFFFFFFF if the process cannot start. After a 120 s wait, a step
// still running reads as STILL_ACTIVE.
std::uint32_t RunStepDirectly(const std::wstring& parameters) {
    const std::wstring program = OwnPath();
    std::wstring commandLine = L"\"" + program + L"\" " + parameters;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return 0xFFFFFFFF;
    }
    WaitForSingleObject(process.hProcess, 120'000);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// 604'800 s is one week; SetDefaults writes these same values.
const TW32TimeValues kWindowsDefaults{"time.windows.com,0x9", "NTP", 604'800};
const TServiceSeen kDemandStopped{SERVICE_DEMAND_START, SERVICE_STOPPED};
// 3600 s is one hour. The test expects the server to be stored with ",0x9" appended.
const TKeepingRequest kKeepPool{TAction::Keep, "0.pool.ntp.org", 3600};

class WindowsTimeKeepingUnderWine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CreateDirectoryA(kRecordFolder, nullptr);
        const std::wstring serviceProgram = SystemFolder() + L"\\quorvel-w32time-stand-in.exe";
        ASSERT_TRUE(CopyFileW(OwnPath().c_str(), serviceProgram.c_str(), FALSE));
        const std::wstring binaryPath = L"\"" + serviceProgram + L"\" " + kServiceOption;
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager, nullptr);
        SC_HANDLE service =
            CreateServiceW(manager, L"W32Time", L"Windows Time", SERVICE_ALL_ACCESS,
                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                           binaryPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        // A service left by an earlier run in the same prefix is accepted and reused.
        ASSERT_TRUE(service != nullptr || GetLastError() == ERROR_SERVICE_EXISTS);
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
        // A w32tm.exe in the current folder, which a search would find first.
        CopyFileW(OwnPath().c_str(), L"w32tm.exe", FALSE);
    }

    void SetUp() override {
        // Without proof that the clock right is gone, a step run could set the real clock, so the
        // test is skipped.
        if (!test::ClockRightProvenAbsent()) {
            GTEST_SKIP() << "run through run_without_clock_right.sh, which drops CAP_SYS_TIME";
        }
        ASSERT_TRUE(CopyFileW(OwnPath().c_str(), ToolPath().c_str(), FALSE));
        DeleteFileA(kToolCalls);
        DeleteFileA(kToolExitCodes);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kPolicyKey);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kBeforeKey);
        SC_HANDLE service = OpenStandInService(SERVICE_ALL_ACCESS);
        SERVICE_STATUS status{};
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        // Waits at most 100 × 100 ms = 10 s for the stop. The asserts below catch a service that
        // never stops.
        for (int i = 0; i < 100 && ServiceSeen().state != SERVICE_STOPPED; ++i) {
            Sleep(100);
        }
        ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_DEMAND_START, SERVICE_NO_CHANGE,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        CloseServiceHandle(service);
        SetDefaults();
        ASSERT_EQ(RegistryValues(), kWindowsDefaults);
        ASSERT_EQ(ServiceSeen(), kDemandStopped);
    }

    static void SetDefaults() {
        const std::wstring server = L"time.windows.com,0x9";
        // Sizes include the terminating null: "NTP" is 3 characters plus 1, giving 4 wide
        // characters.
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, kParametersKey, L"NtpServer", REG_SZ, server.c_str(),
                        static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t)));
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, kParametersKey, L"Type", REG_SZ, L"NTP",
                        4 * sizeof(wchar_t));
        const DWORD week = 604'800;
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, kNtpClientKey, L"SpecialPollInterval", REG_DWORD, &week,
                        sizeof week);
    }

    // Appends, so several argument tails can each get their own code; the first matching entry
    // wins.
    static void AskW32tmToEndWith(const std::string& arguments, std::uint32_t code) {
        std::ofstream(kToolExitCodes, std::ios::app) << arguments << '=' << code << '\n';
    }

    // The NTS refusal test asks to keep the very host given here.
    TWindowsTimeKeeping keeping = MakeWindowsTimeKeeping({"nts.quorvel.test"});
};

TEST_F(WindowsTimeKeepingUnderWine, KeepPointsWindowsTimeAtTheZoneAndStopPutsItAllBack) {
    EXPECT_EQ(keeping.Apply(kKeepPool), (TKeepingOutcome{TKeepingResult::Done, {}, {}}));
    EXPECT_EQ(RegistryValues(), (TW32TimeValues{"0.pool.ntp.org,0x9", "NTP", 3600}));
    EXPECT_EQ(ServiceSeen(), (TServiceSeen{SERVICE_AUTO_START, SERVICE_RUNNING}));
    // 2 is the registry's value for automatic start.
    EXPECT_EQ(ReadNumber(L"SYSTEM\\CurrentControlSet\\Services\\W32Time", L"Start"), 2U);
    // By the system folder's full path: the copy in the current folder never runs.
    EXPECT_EQ(ToolCalls(),
              (std::vector<std::string>{ToolCall("/config /update"), ToolCall("/resync")}));
    // The hint reads it back without any right.
    const std::optional<TTimeServiceSettings> settings =
        TTimeAdjustmentClockSync().ServiceSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(TimeServiceSettingsLine(*settings), "Windows Time: 0.pool.ntp.org, every hour");

    // A second keep moves the server; stopping still puts back what was first found.
    EXPECT_EQ(keeping.Apply({TAction::Keep, "2.pool.ntp.org", 7200}).result, TKeepingResult::Done);
    EXPECT_EQ(RegistryValues(), (TW32TimeValues{"2.pool.ntp.org,0x9", "NTP", 7200}));

    // Cleared so the check below sees only calls made by the stop.
    DeleteFileA(kToolCalls);
    EXPECT_EQ(keeping.Apply({TAction::Stop, {}, 0}).result, TKeepingResult::Done);
    EXPECT_EQ(RegistryValues(), kWindowsDefaults);
    EXPECT_EQ(ServiceSeen(), kDemandStopped);
    EXPECT_FALSE(KeyExists(kBeforeKey));
    EXPECT_FALSE(KeyExists(L"SOFTWARE\\Quorvel"));
    // The service stopped, as it was: nothing for w32tm to tell it.
    EXPECT_TRUE(ToolCalls().empty());
    // Nothing is left to put back, so the second stop reports AlreadySo.
    EXPECT_EQ(keeping.Apply({TAction::Stop, {}, 0}).result, TKeepingResult::AlreadySo);
}

// Values absent before keeping must be absent again after stop, not replaced with defaults.
TEST_F(WindowsTimeKeepingUnderWine, ValuesThatWereNotThereAreGoneAgainAfterStop) {
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kNtpClientKey, L"SpecialPollInterval");
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kParametersKey, L"Type");
    ASSERT_EQ(keeping.Apply(kKeepPool).result, TKeepingResult::Done);
    EXPECT_EQ(ReadNumber(kNtpClientKey, L"SpecialPollInterval"), 3600U);
    ASSERT_EQ(keeping.Apply({TAction::Stop, {}, 0}).result, TKeepingResult::Done);
    EXPECT_EQ(RegistryValues(), (TW32TimeValues{"time.windows.com,0x9", {}, {}}));
}

TEST_F(WindowsTimeKeepingUnderWine, W32tmFailingIsToldWithItsExitCode) {
    AskW32tmToEndWith("/resync", 0x800705B4);
    const TKeepingOutcome outcome = keeping.Apply(kKeepPool);
    EXPECT_EQ(outcome.result, TKeepingResult::ToolFailed);
    EXPECT_EQ(outcome.exitCode, 0x800705B4);
    // What the step had changed is still put back.
    DeleteFileA(kToolExitCodes);
    EXPECT_EQ(keeping.Apply({TAction::Stop, {}, 0}).result, TKeepingResult::Done);
    EXPECT_EQ(RegistryValues(), kWindowsDefaults);
    EXPECT_EQ(ServiceSeen(), kDemandStopped);
}

// Each refusal, both before any prompt and by the step itself, changes nothing.
TEST_F(WindowsTimeKeepingUnderWine, WhatForbidsKeepingIsToldAndNothingChanges) {
    struct TCase {
        const char* what;
        void (*arrange)();
        TKeepingResult result;
        std::uint32_t stepExit;
    };
    const TCase cases[] = {
        {"w32tm missing", [] { DeleteFileW(ToolPath().c_str()); }, TKeepingResult::ToolMissing,
         kKeepingExitToolMissing},
        {"the service disabled",
         [] {
             SC_HANDLE service = OpenStandInService(SERVICE_CHANGE_CONFIG);
             ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
             CloseServiceHandle(service);
         },
         TKeepingResult::ServiceDisabled, kKeepingExitServiceDisabled},
        {"a machine policy",
         [] {
             // 12 wide characters is the 11-character server plus its null.
             RegSetKeyValueW(HKEY_LOCAL_MACHINE,
                             L"SOFTWARE\\Policies\\Microsoft\\W32Time\\Parameters", L"NtpServer",
                             REG_SZ, L"dc.corp,0x8", 12 * sizeof(wchar_t));
         },
         TKeepingResult::PolicyOverrides, kKeepingExitPolicyOverrides},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Called by hand because the fixture's SetUp runs only once per TEST_F. Each case needs
        // the defaults, a running-free service and an empty record again.
        SetUp();
        c.arrange();
        // Read after arrange, so the disabled case is compared against a disabled service rather
        // than kDemandStopped.
        const TServiceSeen service = ServiceSeen();
        EXPECT_EQ(keeping.Apply(kKeepPool).result, c.result);
        // The step started as its own process must refuse with its own exit code, independent of
        // Apply.
        EXPECT_EQ(RunStepDirectly(L"--windows-time-keep=0.pool.ntp.org,3600"), c.stepExit);
        EXPECT_EQ(RegistryValues(), kWindowsDefaults);
        EXPECT_EQ(ServiceSeen(), service);
        EXPECT_FALSE(KeyExists(kBeforeKey));
        EXPECT_TRUE(ToolCalls().empty());
    }
}

TEST_F(WindowsTimeKeepingUnderWine, AnNtsServerIsRefusedAndABadCommandLineEndsTheStep) {
    EXPECT_EQ(keeping.Apply({TAction::Keep, "nts.quorvel.test", 3600}).result,
              TKeepingResult::NtsNotSupported);
    // The step must reject each of these command lines before touching the registry, the service
    // or the tool, as the checks after the loop confirm.
    for (const wchar_t* parameters :
         {L"--windows-time-keep=0.pool.ntp.org,60", L"--windows-time-keep=a.example,0x1 b,3600",
          L"--windows-time-stop --windows-time-stop"}) {
        EXPECT_EQ(RunStepDirectly(parameters), kKeepingExitRefusedArguments);
    }
    EXPECT_EQ(RegistryValues(), kWindowsDefaults);
    EXPECT_EQ(ServiceSeen(), kDemandStopped);
    EXPECT_TRUE(ToolCalls().empty());
}

} // namespace
} // namespace quorvel

int main(int argc, char** argv) {
    const std::wstring program = quorvel::OwnPath();
    // Checked by path first: the copy named w32tm.exe receives w32tm's own arguments, which match
    // none of the later checks.
    if (quorvel::EndsWith(program, L"\\w32tm.exe")) {
        return quorvel::RunAsStandInTool();
    }
    if (argc == 2 && std::string(argv[1]) == "--stand-in-service") {
        return quorvel::RunAsStandInService();
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (quorvel::IsKeepingCommandLine(arguments)) {
        return static_cast<int>(quorvel::RunSystemKeepingStep(arguments));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
