#include "platform/win32/Win32ElevationCalls.h"

#include "platform/win32/ElevatedClockStep.h"
#include "platform/win32/Win32ClockCalls.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <memory>

namespace quorvel {

static_assert(kErrorCancelled == ERROR_CANCELLED);
static_assert(sizeof(TProcessHandle::value) == sizeof(HANDLE));

namespace {

// A window that has stopped answering must not keep the step, and with it
// the waiting window's sync, from ending.
constexpr UINT kTimeChangeWaitMs = 5'000;

HANDLE ToHandle(TProcessHandle process) {
    return reinterpret_cast<HANDLE>(process.value);
}

std::wstring OwnProgramPath() {
    // Long paths are allowed: grow the buffer until the name fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32'768) {
            return {};
        }
        path.resize(path.size() * 2);
    }
}

} // namespace

TElevationCalls SystemElevationCalls() {
    TElevationCalls calls;
    calls.ownProgramPath = &OwnProgramPath;
    calls.shellExecuteEx = [](const wchar_t* verb, const std::wstring& file,
                              const std::wstring& parameters,
                              TProcessHandle& process) -> std::uint32_t {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        // The handle to wait on; no error box of the shell's own, since the
        // window says what happened; and the call done before it returns,
        // as a worker thread that ends soon after needs.
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
        info.lpVerb = verb;
        info.lpFile = file.c_str();
        info.lpParameters = parameters.c_str();
        info.nShow = SW_HIDE;
        // The shell may hand the request on to extensions through COM, which
        // the query's thread has not started for itself.
        const HRESULT com =
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        const bool started = ::ShellExecuteExW(&info) != FALSE;
        const DWORD error = started ? ERROR_SUCCESS : ::GetLastError();
        if (SUCCEEDED(com)) {
            ::CoUninitialize();
        }
        if (!started) {
            return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
        }
        process.value = reinterpret_cast<std::uintptr_t>(info.hProcess);
        return ERROR_SUCCESS;
    };
    calls.waitForExitCode = [](TProcessHandle process, std::uint32_t& exitCode) {
        if (::WaitForSingleObject(ToHandle(process), INFINITE) != WAIT_OBJECT_0) {
            return false;
        }
        DWORD code = 0;
        if (!::GetExitCodeProcess(ToHandle(process), &code)) {
            return false;
        }
        exitCode = code;
        return true;
    };
    calls.closeHandle = [](TProcessHandle process) { ::CloseHandle(ToHandle(process)); };
    return calls;
}

TElevatingClockSetter MakeElevatingClockSetter() {
    return TElevatingClockSetter(std::make_unique<TWindowsClockSetter>(MakeSystemClockSetter()),
                                 SystemElevationCalls());
}

std::uint32_t RunSystemAdjustClockStep(const std::vector<std::string>& arguments) {
    TWindowsClockSetter direct = MakeSystemClockSetter();
    return RunAdjustClockStep(arguments, direct, [] {
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutW(HWND_BROADCAST, WM_TIMECHANGE, 0, 0, SMTO_ABORTIFHUNG,
                              kTimeChangeWaitMs, &ignored);
    });
}

} // namespace quorvel
