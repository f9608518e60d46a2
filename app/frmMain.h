#pragma once

#include "app/ErrorReport.h"
#include "app/MainPanel.h"
#include "app/RedrawHold.h"
#include "app/WakeSchedule.h"
#include "app/WindowSettings.h"
#include "platform/Platform.h"
#include "sntp/InternetClock.h"
#include "sntp/KeepingReport.h"
#include "sntp/QueryWorker.h"
#include "sntp/StateKeeper.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace quorvel {

class TKeepingCommands;
class TSyncPermissionWait;
class TSystemMenuCommands;

class TErrorReport;
class THistoryWindow;
class TLinkLabel;
class TRzLEDDisplay;

// The one window: it owns every control, the timer and the internet clock,
// and wires them to the handlers. The handlers read the machine only through
// the platform they are given. The internet clock's queries run on threads
// of their own, which may outlive the window: platformOwner, when given,
// keeps the platform alive for as long as one of them needs it.
class TFormMain : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 447;
    static constexpr int kClientHeight = 485;

    TFormMain(TPlatform& platform, TErrorReport& errorReport, TWindowSettings settings,
              std::shared_ptr<void> platformOwner = nullptr, QWidget* parent = nullptr);
    ~TFormMain() override;

    // The components, by their designed names, in their designed order.
    QTimer* Timer;
    QLabel* LabelIdleTitle;
    QLabel* LabelKernelTitle;
    QLabel* LabelUserTitle;
    TRzLEDDisplay* rzldsply1;
    TRzLEDDisplay* rzldsply2;
    TRzLEDDisplay* rzldsply3;
    QLabel* lbl1;
    TRzLEDDisplay* rzldsply4;
    TRzLEDDisplay* rzldsply5;
    QLabel* lbl2;
    QLabel* lbl3;
    TRzLEDDisplay* rzldsply6;
    QFrame* pnl1;
    QCheckBox* chk1;
    QComboBox* cbb1;
    QLabel* lbl4;
    TRzLEDDisplay* rzldsply7;
    TLinkLabel* lbl5;
    QPushButton* btn1;
    // Opens the history's window, from the context menu or its shortcut.
    QAction* actHistory;

    const TInternetClock& InternetClock() const { return *internetClock_; }
    // The window's commands, as its context menu and the sync button's show them.
    QMenu* CommandMenu() const { return commandMenu_; }
    // A query runs, or the internet clock's file is in use.
    bool InternetClockBusy() const {
        return internetClock_->QueryRunning() || !stateKeeper_->Idle();
    }

public slots:
    void TimerTimer(QObject* Sender);
    void FormCreate(QObject* Sender);
    void FormCloseQuery(QObject* Sender, bool& CanClose);
    void chk1Click(QObject* Sender);
    void btn1Click(QObject* Sender);
    void lbl5Click(QObject* Sender);
    void lbl5MouseEnter(QObject* Sender);
    void lbl5MouseLeave(QObject* Sender);
    void actHistoryExecute(QObject* Sender);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CreateControls();
    void CreateCommandMenu(std::shared_ptr<void> platformOwner);
    void ShowCommandMenu(const QWidget& at, const QPoint& point);
    void Wake();
    void ArmTimer(const TWake& wake);
    void ArmTimerForNextWake();
    void ArmTimerSoonerForNewReply();
    std::optional<TDateTime> CarriedServerTime() const;
    void InternetStep();
    void ShowInternetClock();
    void QueryEnded(TQueryTicket ticket, TQueryOutcome outcome);
    // After the state file's answer: what it held may show at once.
    void StateKept();
    void ShowHint();
    void ShowSyncReport(const TSyncReport& report);
    void ShowKeepingOutcome(const TKeepingReport& report);
    // A command's outcome at the sync button, for a few seconds, and in its description.
    void ShowAtButton(const QString& message);
    // After the history changed: its words and, while open, its window.
    void ShowHistory();
    std::unique_ptr<TQueryWorker> MakeQueryWorker(std::shared_ptr<void> platformOwner);
    void SwitchOnSelectedZone();
    QString DateTimeText(TDateTime value) const;

    // Every handler's errors end here, inside the handler's own frame: Qt's
    // libraries are not built to let an exception pass through them.
    template <typename Handler> auto Reported(Handler handler) {
        return [this, handler] { errorReport_.Run(handler); };
    }

    TPlatform& platform_;
    TErrorReport& errorReport_;
    TWindowSettings settings_;
    TMainPanel panel_;
    std::unique_ptr<TQueryWorker> queryWorker_;
    // Keeps the internet clock's file on a thread of its own; goes before
    // the worker, after the clock.
    std::unique_ptr<TStateKeeper> stateKeeper_;
    std::unique_ptr<TInternetClock> internetClock_;
    TWakeSchedule wakeSchedule_;
    // What the armed timer wakes for.
    TWakeWork armedFor_;
    bool placed_ = false;
    // Gives the button back its own description, the hint, after a sync's message.
    QTimer* syncMessageEnd_ = nullptr;
    // The button while the system asks for the right, and a close meanwhile.
    TSyncPermissionWait* permissionWait_ = nullptr;
    TKeepingCommands* keepingCommands_ = nullptr;
    QMenu* commandMenu_ = nullptr;
    // Made once the window is first shown, as it needs the native window.
    std::unique_ptr<TSystemMenuCommands> systemMenu_;
    // Held for each refresh: its readouts are painted together when it ends.
    TRedrawHold redrawHold_;
    QPointer<THistoryWindow> historyWindow_;
    // The count of the clock's history changes last put in words.
    std::uint64_t historyShown_ = 0;
};

} // namespace quorvel
