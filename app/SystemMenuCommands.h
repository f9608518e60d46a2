#pragma once

#include <QList>

#include <memory>

class QAction;
class QWidget;

namespace quorvel {

// The window's commands in its system menu too (the menu of its title bar's
// icon, Alt+Space), where the system has one that a program adds to: on
// Windows. Each entry follows its command's text and whether it is enabled.
// Elsewhere the window manager's menu is its own, and this holds nothing.
class TSystemMenuCommands {
public:
    // The window's native window is made here, if it was not yet.
    TSystemMenuCommands(QWidget& window, const QList<QAction*>& commands);
    ~TSystemMenuCommands();
    TSystemMenuCommands(const TSystemMenuCommands&) = delete;
    TSystemMenuCommands& operator=(const TSystemMenuCommands&) = delete;

private:
    struct TEntries;
    std::unique_ptr<TEntries> entries_;
};

} // namespace quorvel
