#pragma once

#include "platform/ClockKeeping.h"
#include "platform/ClockSetter.h"

#include <QObject>
#include <QString>

#include <functional>

class QPushButton;
class QTimer;

namespace quorvel {

// The sync button while a setting, or a request of the clock's keeping,
// waits on the system's request for the right: its tool tip and accessible
// description say so. And a window
// closed meanwhile: the program waits for the answer without a window, at
// most as long as the system waits, so that a setting the system then
// makes is still logged; it ends once the answer is told, or at the guard.
class TSyncPermissionWait final : public QObject {
public:
    static const QString kWaitingText;

    TSyncPermissionWait(QPushButton& button, const IClockSetter& setter,
                        std::function<void(const QString&)> log);
    TSyncPermissionWait(QPushButton& button, const IClockSetter& setter,
                        const IClockKeeping& keeping, std::function<void(const QString&)> log);

    // Looks at the setter again; the refresh and each report call it.
    void Update();
    // A setting has gone to the query's thread: the setter is looked at
    // often until its outcome is reported, so that the words come as the
    // system starts asking rather than at the next refresh.
    void Follow();
    // The window closed: true when a setting is waiting, and the program
    // now waits for its answer.
    bool HoldAfterClose();
    // A sync's outcome was told: a program held for it may end.
    void Reported();

private:
    bool Waiting() const;
    // The word the log's line on the wait begins with: what waits.
    QString WaitingWord() const;
    void EndHold();

    QPushButton& button_;
    const IClockSetter& setter_;
    const IClockKeeping* keeping_ = nullptr;
    std::function<void(const QString&)> log_;
    QString buttonToolTip_;
    bool shown_ = false;
    QTimer* holdGuard_ = nullptr;
    QTimer* follow_ = nullptr;
    QTimer* followGuard_ = nullptr;
    bool holding_ = false;
};

} // namespace quorvel
