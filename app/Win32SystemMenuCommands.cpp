/*
 * Adds the given Qt actions to a window's Windows system menu and keeps them in step. Each action
 * gets an entry whose id comes from its index, and that entry's text and enabled state are
 * rewritten whenever the action changes. A native event filter turns WM_SYSCOMMAND for those ids
 * back into triggers of the actions.
 */
#include "app/SystemMenuCommands.h"

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QWidget>

#include <windows.h>

#include <string>

namespace quorvel {
namespace {

// The system keeps the low four bits of a command's number, and the numbers
// from 0xF000 on, for its own.
constexpr UINT kFirstCommandId = 0x1000;
// A step of 0x10 keeps each id's low four bits clear: action i gets 0x1000 + 0x10 * i, so the
// third action (i = 2) gets 0x1020.
constexpr UINT kCommandIdStep = 0x10;

std::wstring EntryText(const QAction& action) {
    QString text = action.text();
    if (!action.shortcut().isEmpty()) {
        // In a Windows menu the tab puts the shortcut in the right-hand column.
        text += QLatin1Char('\t') + action.shortcut().toString(QKeySequence::NativeText);
    }
    return text.toStdWString();
}

UINT EnabledFlag(const QAction& action) {
    return action.isEnabled() ? MF_ENABLED : MF_GRAYED;
}

} // namespace

struct TSystemMenuCommands::TEntries final : QObject, QAbstractNativeEventFilter {
    HWND window = nullptr;
    HMENU menu = nullptr;
    QList<QAction*> commands;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG") {
            return false;
        }
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->hwnd != window || msg->message != WM_SYSCOMMAND) {
            return false;
        }
        // The low four bits are masked off before the ids are compared, since the system may set
        // them; a wParam of 0x1023 still matches 0x1020.
        const UINT id = static_cast<UINT>(msg->wParam) & 0xFFF0;
        for (int i = 0; i < commands.size(); ++i) {
            if (id == kFirstCommandId + kCommandIdStep * static_cast<UINT>(i)) {
                // A disabled action's command is still taken (true) so that it goes no further,
                // but it is not triggered.
                if (commands[i]->isEnabled()) {
                    commands[i]->trigger();
                }
                return true;
            }
        }
        return false;
    }
};

TSystemMenuCommands::TSystemMenuCommands(QWidget& window, const QList<QAction*>& commands)
    : entries_(std::make_unique<TEntries>()) {
    entries_->window = reinterpret_cast<HWND>(window.winId());
    entries_->menu = ::GetSystemMenu(entries_->window, FALSE);
    entries_->commands = commands;
    // Without a system menu, nothing is appended and no filter is installed.
    if (entries_->menu == nullptr) {
        return;
    }
    ::AppendMenuW(entries_->menu, MF_SEPARATOR, 0, nullptr);
    for (int i = 0; i < commands.size(); ++i) {
        QAction* action = commands[i];
        const UINT id = kFirstCommandId + kCommandIdStep * static_cast<UINT>(i);
        ::AppendMenuW(entries_->menu, MF_STRING | EnabledFlag(*action), id,
                      EntryText(*action).c_str());
        // The connection's context is entries_, so it ends when the entries are destroyed. The
        // lambda captures the menu handle and the id by value.
        QObject::connect(
            action, &QAction::changed, entries_.get(), [menu = entries_->menu, action, id] {
                ::ModifyMenuW(menu, id, MF_BYCOMMAND | MF_STRING | EnabledFlag(*action), id,
                              EntryText(*action).c_str());
            });
    }
    QCoreApplication::instance()->installNativeEventFilter(entries_.get());
}

TSystemMenuCommands::~TSystemMenuCommands() {
    // The application may already be gone at this point, so it is checked before the filter is
    // removed.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeNativeEventFilter(entries_.get());
    }
}

} // namespace quorvel
