/*
 * Builds the Windows backends and the platform made from them. TBackends holds one object for each
 * service, and PlatformOfBackends turns them into the platform kept alongside. A native filter is
 * also installed, so that changed regional settings reach each top-level window as a locale
 * change.
 */
#include "app/SystemPlatform.h"

#include "BuildSettings.h"

#include "app/PlatformOfBackends.h"
#include "platform/win32/GetAddrInfoResolver.h"
#include "platform/win32/LocaleInfoFormatSource.h"
#include "platform/win32/ShellExecuteShell.h"
#include "platform/win32/SystemTimesProcessorTimes.h"
#include "platform/win32/TimeAdjustmentClockSync.h"
#include "platform/win32/Win32BootIdentity.h"
#include "platform/win32/Win32ElevationCalls.h"
#include "platform/win32/Win32LocalClock.h"
#include "platform/win32/Win32SettingMark.h"
#include "platform/win32/Win32StateFile.h"
#include "platform/win32/Win32TickCount.h"
#include "platform/win32/Win32WindowsTimeCalls.h"
#include "platform/win32/WindowsTimeZone.h"
#include "platform/win32/WinsockDatagramSocket.h"
#include "platform/win32/WinsockStreamConnector.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <windows.h>

#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Windows announces changed regional settings with WM_SETTINGCHANGE, whose
// text is "intl" (older senders leave it empty); every window then hears of
// it as a locale change and reads the settings again.
class TRegionalSettingsFilter final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG") {
            return false;
        }
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_SETTINGCHANGE) {
            return false;
        }
        // The lParam of WM_SETTINGCHANGE is a pointer to a wide string naming the changed area, or
        // null.
        const auto* area = reinterpret_cast<const wchar_t*>(msg->lParam);
        if (area == nullptr || std::wcscmp(area, L"intl") == 0) {
            // The broadcast reaches each top-level window itself.
            for (QWidget* window : QApplication::topLevelWidgets()) {
                // internalWinId is 0 for a widget that has no native window yet, and such a widget
                // is skipped; only the window this copy of the broadcast was sent to is told, so
                // no window hears the change twice.
                if (window->internalWinId() != 0 &&
                    reinterpret_cast<HWND>(window->internalWinId()) == msg->hwnd) {
                    QCoreApplication::postEvent(window, new QEvent(QEvent::LocaleChange));
                }
            }
        }
        // Returning false lets Qt handle the message as it otherwise would.
        return false;
    }
};

} // namespace

// Members are built in declaration order and destroyed in reverse, so settingsFilter, the last
// member, is built after every backend and destroyed before them.
struct TSystemPlatform::TBackends {
    TSystemTimesProcessorTimes processorTimes;
    TWin32TickCount tickCount;
    TWin32LocalClock localClock;
    TLocaleInfoFormatSource dateTimeFormat;
    TShellExecuteShell shell;
    TWindowsTimeZone timeZone;
    TGetAddrInfoResolver resolver;
    TElevatingClockSetter clockSetter = MakeElevatingClockSetter();
    // The NTS hosts of the build settings are copied into a vector of strings for the Windows time
    // keeping.
    TWindowsTimeKeeping clockKeeping = MakeWindowsTimeKeeping(
        std::vector<std::string>(std::begin(build::kNtsHosts), std::end(build::kNtsHosts)));
    TWin32SettingMark settingMark;
    TWinsockDatagramSocket datagramSocket;
    TSteadyMonotonicClock monotonicClock;
    TTimeAdjustmentClockSync systemClockSync;
    // The two state files differ only by name, one holding the internet clock's state and the
    // other the history.
    TWin32StateFile stateFile{"internet-clock"};
    TWin32StateFile historyFile{"history"};
    TWin32BootIdentity bootIdentity;
    TWinsockStreamConnector streamConnector;
    TRegionalSettingsFilter settingsFilter;

    // The filter is installed only once every member exists. The destructor removes it before
    // settingsFilter is destroyed, and only if the application still exists.
    TBackends() { QCoreApplication::instance()->installNativeEventFilter(&settingsFilter); }
    ~TBackends() {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            application->removeNativeEventFilter(&settingsFilter);
        }
    }
    TBackends(const TBackends&) = delete;
    TBackends& operator=(const TBackends&) = delete;
};

// PlatformOfBackends is given the backends built just before it.
TSystemPlatform::TSystemPlatform()
    : backends_(std::make_unique<TBackends>()),
      platform_(std::make_unique<TPlatform>(PlatformOfBackends(*backends_))) {}

// The destructor is defaulted here, where TBackends is a complete type, so the unique_ptr can
// delete it.
TSystemPlatform::~TSystemPlatform() = default;

} // namespace quorvel
