/*
 * Implements the table of Windows Time calls over the registry under HKEY_LOCAL_MACHINE, the
 * service control manager and the system's w32tm.exe. One set of read and write helpers serves
 * three places: the service's live keys, the policy keys, and our own record of what was there
 * before keeping, which stores every value flat under one key. Each helper returns 0 or the Win32
 * error, and a value or key that is absent reads as empty and deletes as success. Service calls
 * open the manager and W32Time afresh each time with only the access they need, and starting or
 * stopping then polls until the state is reached. SystemWindowsTimeCalls gathers all of this into
 * the table that both the keeping object and the elevated step use.
 */
#include "platform/win32/Win32WindowsTimeCalls.h"

#include "platform/win32/WideText.h"
#include "platform/win32/Win32ElevationCalls.h"
#include "platform/win32/WindowsTimeKeepingStep.h"

#include <windows.h>

#include <cwchar>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvel {

// The portable steps decide by our own constants, so these checks make a mismatch with the
// system's numbers fail the build instead of misrouting an error at run time.
static_assert(kErrorServiceDoesNotExist == ERROR_SERVICE_DOES_NOT_EXIST);
static_assert(kErrorServiceAlreadyRunning == ERROR_SERVICE_ALREADY_RUNNING);
static_assert(kErrorServiceNotActive == ERROR_SERVICE_NOT_ACTIVE);
static_assert(kErrorTimeout == ERROR_TIMEOUT);
static_assert(kServiceAutoStart == SERVICE_AUTO_START && kServiceDisabled == SERVICE_DISABLED);

namespace {

constexpr const wchar_t* kParametersKey =
    L"SYSTEM\\CurrentControlSet\\Services\\W32Time\\Parameters";
constexpr const wchar_t* kNtpClientKey =
    L"SYSTEM\\CurrentControlSet\\Services\\W32Time\\TimeProviders\\NtpClient";
constexpr const wchar_t* kPolicyParametersKey =
    L"SOFTWARE\\Policies\\Microsoft\\W32Time\\Parameters";
constexpr const wchar_t* kPolicyNtpClientKey =
    L"SOFTWARE\\Policies\\Microsoft\\W32Time\\TimeProviders\\NtpClient";
// Ours alone, and apart from the installer's key, which its uninstaller
// removes: what to put back must outlive the program.
constexpr const wchar_t* kOwnKey = L"SOFTWARE\\Quorvel";
// The whole record sits in this one subkey: ReadBefore and WriteBefore pass it as both the
// parameters key and the NtpClient key, so NtpServer, Type and SpecialPollInterval lie beside
// Start and Running.
constexpr const wchar_t* kBeforeKey = L"SOFTWARE\\Quorvel\\Windows Time before keeping";
constexpr const wchar_t* kServiceName = L"W32Time";
// w32tm /resync waits for the service's answer; the service itself gives up
// well within this.
constexpr DWORD kToolWaitMs = 120'000;
// How long a start or stop is awaited before the wait gives ERROR_TIMEOUT.
constexpr DWORD kServiceStateWaitMs = 30'000;

// Two calls: the first asks only for the size in bytes, the second reads. A value that is not
// there empties text and returns 0, so absence is never an error.
std::uint32_t ReadText(const wchar_t* key, const wchar_t* name, std::optional<std::string>& text) {
    DWORD bytes = 0;
    LSTATUS status =
        ::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
    if (status == ERROR_FILE_NOT_FOUND) {
        text.reset();
        return 0;
    }
    if (status != ERROR_SUCCESS) {
        return static_cast<std::uint32_t>(status);
    }
    // Sized from the first call's byte count plus one character: for 10 bytes that is 6 wide
    // characters, and 12 bytes are offered to the second call.
    std::wstring wide(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
    status =
        ::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, wide.data(), &bytes);
    if (status != ERROR_SUCCESS) {
        return static_cast<std::uint32_t>(status);
    }
    // Cut at the first terminator, which drops the spare character and any terminator the stored
    // value carried, before conversion to UTF-8.
    wide.resize(wcsnlen(wide.c_str(), wide.size()));
    text = Utf8FromWide(wide);
    return 0;
}

// Read in one call straight into a DWORD; a value that is not there leaves number empty and
// returns 0.
std::uint32_t ReadNumber(const wchar_t* key, const wchar_t* name,
                         std::optional<std::uint32_t>& number) {
    DWORD value = 0;
    DWORD bytes = sizeof value;
    const LSTATUS status =
        ::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes);
    if (status == ERROR_FILE_NOT_FOUND) {
        number.reset();
        return 0;
    }
    if (status != ERROR_SUCCESS) {
        return static_cast<std::uint32_t>(status);
    }
    number = value;
    return 0;
}

// A delete that finds nothing counts as done, so deleting an absent value or key is not an error;
// any other status passes through unchanged.
std::uint32_t Deleted(LSTATUS status) {
    return status == ERROR_FILE_NOT_FOUND ? 0 : static_cast<std::uint32_t>(status);
}

// An empty optional deletes the value; otherwise it is stored as REG_SZ with its terminator
// counted in the size, so "ab" is written as 6 bytes.
std::uint32_t WriteText(const wchar_t* key, const wchar_t* name,
                        const std::optional<std::string>& text) {
    if (!text) {
        return Deleted(::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key, name));
    }
    const std::wstring wide = WideFromUtf8(*text);
    return static_cast<std::uint32_t>(
        ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, name, REG_SZ, wide.c_str(),
                          static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))));
}

// Same rule as WriteText: empty deletes, a number is stored as a four-byte REG_DWORD.
std::uint32_t WriteNumber(const wchar_t* key, const wchar_t* name,
                          const std::optional<std::uint32_t>& number) {
    if (!number) {
        return Deleted(::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key, name));
    }
    const DWORD value = *number;
    return static_cast<std::uint32_t>(
        ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, name, REG_DWORD, &value, sizeof value));
}

// Stops at the first error, so on a non-zero return values may hold some fields read and others
// untouched.
std::uint32_t ReadValues(const wchar_t* parameters, const wchar_t* ntpClient,
                         TW32TimeValues& values) {
    if (const std::uint32_t error = ReadText(parameters, L"NtpServer", values.ntpServer)) {
        return error;
    }
    if (const std::uint32_t error = ReadText(parameters, L"Type", values.type)) {
        return error;
    }
    return ReadNumber(ntpClient, L"SpecialPollInterval", values.specialPollIntervalS);
}

// Writes in a fixed order and stops at the first failure, leaving the values before it already
// written.
std::uint32_t WriteValues(const wchar_t* parameters, const wchar_t* ntpClient,
                          const TW32TimeValues& values) {
    if (const std::uint32_t error = WriteText(parameters, L"NtpServer", values.ntpServer)) {
        return error;
    }
    if (const std::uint32_t error = WriteText(parameters, L"Type", values.type)) {
        return error;
    }
    return WriteNumber(ntpClient, L"SpecialPollInterval", values.specialPollIntervalS);
}

// Lets unique_ptr close service handles, so every early return below closes whatever was opened.
struct TServiceHandleCloser {
    void operator()(SC_HANDLE handle) const { ::CloseServiceHandle(handle); }
};
using TServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, TServiceHandleCloser>;

// The manager and the service, opened for exactly the access a call needs.
struct TOpenService {
    TServiceHandle manager;
    TServiceHandle service;
    // GetLastError of whichever open failed; 0 when both handles are valid.
    std::uint32_t error = 0;
};

// Connects with SC_MANAGER_CONNECT only, then opens W32Time with the caller's access. A service
// that is not registered shows up here, as the error of the second open.
TOpenService OpenTimeService(DWORD access) {
    TOpenService open;
    open.manager.reset(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!open.manager) {
        open.error = ::GetLastError();
        return open;
    }
    open.service.reset(::OpenServiceW(open.manager.get(), kServiceName, access));
    if (!open.service) {
        open.error = ::GetLastError();
    }
    return open;
}

// Waits until the service reaches the state, or stops trying to.
std::uint32_t AwaitServiceState(SC_HANDLE service, DWORD wanted) {
    // Polls every 100 ms until the state is reached, an error occurs or 30 seconds have passed.
    const ULONGLONG deadline = ::GetTickCount64() + kServiceStateWaitMs;
    for (;;) {
        SERVICE_STATUS status{};
        if (!::QueryServiceStatus(service, &status)) {
            return ::GetLastError();
        }
        if (status.dwCurrentState == wanted) {
            return 0;
        }
        // A service that has stopped while we wait for it to run will not get there: its own exit
        // code is returned, or ERROR_SERVICE_NOT_ACTIVE when it gave none.
        if (status.dwCurrentState == SERVICE_STOPPED && wanted == SERVICE_RUNNING) {
            return status.dwWin32ExitCode != 0 ? status.dwWin32ExitCode : ERROR_SERVICE_NOT_ACTIVE;
        }
        if (::GetTickCount64() >= deadline) {
            return ERROR_TIMEOUT;
        }
        ::Sleep(100);
    }
}

// Fills state only when both the configuration and the status were read; on any error it is left
// untouched.
std::uint32_t QueryService(TServiceState& state) {
    const TOpenService open = OpenTimeService(SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
    if (open.error != 0) {
        return open.error;
    }
    // The first call is made to fail: it reports the buffer size needed. A size of 0 means it
    // failed for another reason, whose error GetLastError still holds.
    DWORD bytes = 0;
    ::QueryServiceConfigW(open.service.get(), nullptr, 0, &bytes);
    std::vector<unsigned char> buffer(bytes);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (bytes == 0 || !::QueryServiceConfigW(open.service.get(), config, bytes, &bytes)) {
        return ::GetLastError();
    }
    SERVICE_STATUS status{};
    if (!::QueryServiceStatus(open.service.get(), &status)) {
        return ::GetLastError();
    }
    state.startType = config->dwStartType;
    // Every state other than stopped, start and stop pending included, counts as running.
    state.running = status.dwCurrentState != SERVICE_STOPPED;
    return 0;
}

// Changes the start type alone; every other setting is passed as no change or null.
std::uint32_t SetStartType(std::uint32_t startType) {
    const TOpenService open = OpenTimeService(SERVICE_CHANGE_CONFIG);
    if (open.error != 0) {
        return open.error;
    }
    if (!::ChangeServiceConfigW(open.service.get(), SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
        return ::GetLastError();
    }
    return 0;
}

std::uint32_t StartService() {
    const TOpenService open = OpenTimeService(SERVICE_START | SERVICE_QUERY_STATUS);
    if (open.error != 0) {
        return open.error;
    }
    if (!::StartServiceW(open.service.get(), 0, nullptr)) {
        // Already running counts as started, and the wait below then returns at once.
        if (const DWORD error = ::GetLastError(); error != ERROR_SERVICE_ALREADY_RUNNING) {
            return error;
        }
    }
    // w32tm speaks to the running service: it must be up before it is asked.
    return AwaitServiceState(open.service.get(), SERVICE_RUNNING);
}

// ControlService fails on a service that is not running, and that error is returned as it is.
std::uint32_t StopService() {
    const TOpenService open = OpenTimeService(SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (open.error != 0) {
        return open.error;
    }
    SERVICE_STATUS status{};
    if (!::ControlService(open.service.get(), SERVICE_CONTROL_STOP, &status)) {
        return ::GetLastError();
    }
    return AwaitServiceState(open.service.get(), SERVICE_STOPPED);
}

// By its full path in the system folder, never through the search path,
// which would find a w32tm.exe in the current folder first.
std::wstring ToolPath() {
    wchar_t folder[MAX_PATH]{};
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    // 0 is failure, and MAX_PATH or more is the size a longer path would need; both give an empty
    // path, which the callers take as no tool.
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    return std::wstring(folder, length) + L"\\w32tm.exe";
}

// Present means the path exists and is not a folder.
bool ToolPresent() {
    const std::wstring path = ToolPath();
    const DWORD attributes =
        path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::uint32_t RunTool(const std::string& arguments, std::uint32_t& exitCode) {
    const std::wstring path = ToolPath();
    if (path.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    // The program's path is quoted as the command line's first word, since the system folder may
    // contain spaces; arguments "/resync" give the quoted path, one space, then /resync.
    std::wstring commandLine = L"\"" + path + L"\" " + WideFromUtf8(arguments);
    // The tool runs in the system folder, not in the caller's current folder.
    const std::wstring folder = path.substr(0, path.rfind(L'\\'));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No console window and no inherited handles; only the process handle is kept for the wait.
    if (!::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup, &process)) {
        return ::GetLastError();
    }
    ::CloseHandle(process.hThread);
    std::uint32_t error = 0;
    DWORD code = 0;
    // After 120 seconds the tool is terminated with ERROR_TIMEOUT as its exit code, and the call
    // returns ERROR_TIMEOUT with exitCode left at 0.
    if (::WaitForSingleObject(process.hProcess, kToolWaitMs) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, ERROR_TIMEOUT);
        error = ERROR_TIMEOUT;
    } else if (!::GetExitCodeProcess(process.hProcess, &code)) {
        error = ::GetLastError();
    }
    ::CloseHandle(process.hProcess);
    // exitCode means something only when the return is 0.
    exitCode = code;
    return error;
}

std::uint32_t ReadBefore(std::optional<TW32TimeBefore>& kept) {
    // Start is written last: without it the record is incomplete, and taken
    // as none, so that the next keep writes it whole.
    std::optional<std::uint32_t> start;
    if (const std::uint32_t error = ReadNumber(kBeforeKey, L"Start", start)) {
        return error;
    }
    if (!start) {
        kept.reset();
        return 0;
    }
    TW32TimeBefore before;
    before.service.startType = *start;
    std::optional<std::uint32_t> running;
    if (const std::uint32_t error = ReadNumber(kBeforeKey, L"Running", running)) {
        return error;
    }
    // A missing Running value reads as not running.
    before.service.running = running.value_or(0) != 0;
    // The value helpers read both their keys from the one record key.
    if (const std::uint32_t error = ReadValues(kBeforeKey, kBeforeKey, before.values)) {
        return error;
    }
    kept = before;
    return 0;
}

// Removes the record with all its values; a record that is already gone is success.
std::uint32_t DeleteBefore() {
    if (const std::uint32_t error = Deleted(::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kBeforeKey))) {
        return error;
    }
    // Fails, as it should, while anything else is under our key.
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kOwnKey);
    // Only the record's removal decides the result; whether the parent key went too is not
    // reported.
    return 0;
}

// Clears any older record first, then writes the values, then Running, and Start last, so a write
// cut short leaves a record that ReadBefore takes as none.
std::uint32_t WriteBefore(const TW32TimeBefore& before) {
    if (const std::uint32_t error = Deleted(::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kBeforeKey))) {
        return error;
    }
    if (const std::uint32_t error = WriteValues(kBeforeKey, kBeforeKey, before.values)) {
        return error;
    }
    if (const std::uint32_t error =
            WriteNumber(kBeforeKey, L"Running", before.service.running ? 1U : 0U)) {
        return error;
    }
    return WriteNumber(kBeforeKey, L"Start", before.service.startType);
}

} // namespace

// Each entry is a plain function or a lambda without captures that fixes the live or the policy
// keys.
TWindowsTimeCalls SystemWindowsTimeCalls() {
    TWindowsTimeCalls calls;
    calls.readValues = [](TW32TimeValues& values) {
        return ReadValues(kParametersKey, kNtpClientKey, values);
    };
    calls.writeValues = [](const TW32TimeValues& values) {
        return WriteValues(kParametersKey, kNtpClientKey, values);
    };
    calls.readPolicy = [](TW32TimePolicy& policy) {
        if (const std::uint32_t error =
                ReadValues(kPolicyParametersKey, kPolicyNtpClientKey, policy.values)) {
            return error;
        }
        // Enabled comes from the policy's NtpClient key alongside the values; if it is absent,
        // ntpClientEnabled stays empty.
        return ReadNumber(kPolicyNtpClientKey, L"Enabled", policy.ntpClientEnabled);
    };
    calls.readBefore = &ReadBefore;
    calls.writeBefore = &WriteBefore;
    calls.deleteBefore = &DeleteBefore;
    calls.queryService = &QueryService;
    calls.setStartType = &SetStartType;
    calls.startService = &StartService;
    calls.stopService = &StopService;
    calls.toolPresent = &ToolPresent;
    calls.runTool = &RunTool;
    return calls;
}

// The keeping object reads through these same calls and reaches the step through the system's
// elevation calls.
TWindowsTimeKeeping MakeWindowsTimeKeeping(std::vector<std::string> ntsHosts) {
    return TWindowsTimeKeeping(SystemElevationCalls(), SystemWindowsTimeCalls(),
                               std::move(ntsHosts));
}

// The elevated process runs the step against this machine's registry, service and w32tm.exe.
std::uint32_t RunSystemKeepingStep(const std::vector<std::string>& arguments) {
    return RunKeepingStep(arguments, SystemWindowsTimeCalls());
}

} // namespace quorvel
