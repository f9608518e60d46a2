#include "app/frmMain.h"

#include "app/ErrorReport.h"
#include "app/HistoryWindow.h"
#include "app/KeepingCommands.h"
#include "app/LinkLabel.h"
#include "app/QuorvelApplication.h"
#include "app/SyncPermissionWait.h"
#include "app/SystemMenuCommands.h"
#include "app/WindowPlacement.h"
#include "led/RzLEDDisplay.h"
#include "sntp/KeepingReport.h"
#include "sntp/StateKeeper.h"
#include "sntp/SyncReport.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace quorvel {
namespace {

// What the internet clock found, for whoever looks into a run: off unless
// asked for (QT_LOGGING_RULES="quorvel.internetclock.debug=true"). On Windows,
// where a window program has no console, QT_FORCE_STDERR_LOGGING=1 sends it
// to the standard error all the same.
Q_LOGGING_CATEGORY(lcInternetClock, "quorvel.internetclock", QtInfoMsg)

constexpr int kFontPixelSize = 11; // 8 points at 96 dots per inch
// How long a sync's message stays at the button: long enough to read a line.
constexpr int kSyncMessageMs = 8'000;
// A tool tip's border and margins around its text, about as the styles draw them.
constexpr int kToolTipFrame = 12;

// What the internet clock carries a reply forward by: the tick count goes on
// while the machine sleeps and never jumps when the clock is set.
std::int64_t CarryClockMs(TPlatform& platform) {
    return static_cast<std::int64_t>(platform.tickCount.TickCount64());
}

// The design's font is rarely installed outside its home platform; these
// stand in for it, the first one present winning.
const QStringList kWindowFontSubstitutes = {
    QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"),
    QStringLiteral("Arial"), QStringLiteral("Helvetica")};

QLabel* TitleLabel(QWidget* parent, const char* text, const QRect& geometry) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    QFont bold = parent->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setGeometry(geometry);
    return label;
}

TRzLEDDisplay* Readout(QWidget* parent, QLabel* title, const QRect& geometry) {
    auto* display = new TRzLEDDisplay(parent);
    display->SetAlignment(TAlignment::taCenter);
    display->SetSegOnColor(Qt::yellow);
    display->setGeometry(geometry);
    // A screen reader names each readout after the title above it.
    display->setAccessibleName(title->text());
    title->setBuddy(display);
    return display;
}

} // namespace

TFormMain::TFormMain(TPlatform& platform, TErrorReport& errorReport, TWindowSettings settings,
                     std::shared_ptr<void> platformOwner, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      platform_(platform), errorReport_(errorReport), settings_(std::move(settings)),
      panel_(platform_, settings_), queryWorker_(MakeQueryWorker(platformOwner)) {
    CreateControls();
    CreateCommandMenu(platformOwner);
    stateKeeper_ = std::make_unique<TStateKeeper>(
        platformOwner, platform_.stateFile,
        // The tick count is the system's, so the stored times read alike in
        // every window; read on the keeper's thread.
        [platformOwner, shared = &platform_] { return CarryClockMs(*shared); },
        [this](std::function<void()> task) {
            QMetaObject::invokeMethod(
                this,
                [this, task = std::move(task)] {
                    errorReport_.Run([&] {
                        task();
                        StateKept();
                    });
                },
                Qt::QueuedConnection);
        });
    internetClock_ = std::make_unique<TInternetClock>(
        *queryWorker_,
        TInternetClockSources{[this] { return CarryClockMs(platform_); },
                              [this] { return platform_.localClock.PreciseNow(); },
                              RandomJitterSource(), stateKeeper_.get(),
                              // The system's name for its start never changes while it runs.
                              [this, identity = platform_.bootIdentity.Read().value_or("")] {
                                  return TBootMark{identity, panel_.BootTimeMs()};
                              },
                              &platform_.historyFile},
        settings_.internetClockTiming);
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    // Precise and armed anew for each wake, so that the readouts change when
    // their seconds do, and follow the clock when it is set.
    Timer->setTimerType(Qt::PreciseTimer);
    Timer->setSingleShot(true);
    connect(Timer, &QTimer::timeout, this, [this] { Wake(); });
    // The first refresh shows every readout.
    wakeSchedule_.Serve({.local = true, .internet = true}, platform_.localClock.Now(),
                        CarriedServerTime());
    ArmTimerForNextWake();
    errorReport_.Run([this] { FormCreate(nullptr); });
}

TFormMain::~TFormMain() = default;

void TFormMain::CreateControls() {
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    setFixedSize(kClientWidth, kClientHeight);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), kWindowFontSubstitutes);
    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPixelSize(kFontPixelSize);
    setFont(windowFont);

    LabelIdleTitle = TitleLabel(this, "CPU - Idle Time", {3, 3, 441, 13});
    rzldsply1 = Readout(this, LabelIdleTitle, {5, 22, 437, 30});
    LabelKernelTitle = TitleLabel(this, "CPU - Kernel Time", {3, 65, 441, 13});
    rzldsply2 = Readout(this, LabelKernelTitle, {5, 84, 437, 30});
    LabelUserTitle = TitleLabel(this, "CPU - User Time", {3, 127, 441, 13});
    rzldsply3 = Readout(this, LabelUserTitle, {5, 146, 437, 30});
    lbl1 = TitleLabel(this, "System Up Time", {3, 189, 441, 13});
    rzldsply4 = Readout(this, lbl1, {5, 208, 437, 30});
    rzldsply4->SetScrollDelay(25);
    lbl2 = TitleLabel(this, "System Last Boot Date Time", {3, 251, 441, 13});
    rzldsply5 = Readout(this, lbl2, {5, 270, 437, 30});

    pnl1 = new QFrame(this);
    pnl1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnl1->setLineWidth(1);
    pnl1->setBackgroundRole(QPalette::Button);
    pnl1->setAutoFillBackground(true);
    pnl1->setGeometry(5, 306, 437, 28);

    chk1 = new QCheckBox(QStringLiteral("Enable internet clock"), pnl1);
    chk1->setGeometry(169, 4, 124, 20);
    chk1->setToolTip(QStringLiteral("Display official internet time"));
    connect(chk1, &QCheckBox::clicked, this, Reported([this] { chk1Click(chk1); }));

    cbb1 = new QComboBox(pnl1);
    for (const std::string& choice : panel_.ZoneChoices()) {
        cbb1->addItem(QString::fromStdString(choice));
    }
    cbb1->setCurrentIndex(TMainPanel::kInitialZone);
    cbb1->setGeometry(4, 4, 159, 21);
    cbb1->setToolTip(QStringLiteral("Select network time protocol pool"));

    btn1 = new QPushButton(QStringLiteral("Sync pc with internet"), pnl1);
    btn1->setGeometry(303, 4, 130, 20);
    btn1->setToolTip(QStringLiteral("Sync system clock with internet clock"));
    btn1->setEnabled(false);
    btn1->setAutoDefault(false);
    connect(btn1, &QPushButton::clicked, this, Reported([this] { btn1Click(btn1); }));
    syncMessageEnd_ = new QTimer(this);
    syncMessageEnd_->setSingleShot(true);
    connect(syncMessageEnd_, &QTimer::timeout, this,
            [this] { btn1->setAccessibleDescription(QString()); });
    permissionWait_ = new TSyncPermissionWait(
        *btn1, platform_.clockSetter, platform_.clockKeeping,
        [](const QString& line) { qCInfo(lcInternetClock).noquote() << line; });

    for (QWidget* control : std::initializer_list<QWidget*>{chk1, cbb1, btn1}) {
        control->setFocusPolicy(Qt::StrongFocus);
    }
    setTabOrder(chk1, cbb1);
    setTabOrder(cbb1, btn1);

    lbl3 = TitleLabel(this, "Internet Date Time Clock", {3, 347, 441, 13});
    rzldsply6 = Readout(this, lbl3, {5, 366, 437, 30});
    lbl4 = TitleLabel(this, "System Date Time Clock", {3, 409, 441, 13});
    rzldsply7 = Readout(this, lbl4, {5, 428, 437, 30});

    lbl5 = new TLinkLabel(QString::fromStdString(settings_.linkCaption), this);
    lbl5->setTextFormat(Qt::PlainText);
    lbl5->setAlignment(Qt::AlignCenter);
    QFont underlined = font();
    underlined.setUnderline(true);
    lbl5->setFont(underlined);
    lbl5->setGeometry(3, kClientHeight - 3 - 13, 441, 13);
    connect(lbl5, &TLinkLabel::Click, this, Reported([this] { lbl5Click(lbl5); }));
    connect(lbl5, &TLinkLabel::MouseEnter, this, Reported([this] { lbl5MouseEnter(lbl5); }));
    connect(lbl5, &TLinkLabel::MouseLeave, this, Reported([this] { lbl5MouseLeave(lbl5); }));

    actHistory = new QAction(QStringLiteral("Offset &history\u2026"), this);
    actHistory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    connect(actHistory, &QAction::triggered, this,
            Reported([this] { actHistoryExecute(actHistory); }));

    const std::pair<QObject*, const char*> designedNames[] = {
        {LabelIdleTitle, "LabelIdleTitle"},
        {LabelKernelTitle, "LabelKernelTitle"},
        {LabelUserTitle, "LabelUserTitle"},
        {rzldsply1, "rzldsply1"},
        {rzldsply2, "rzldsply2"},
        {rzldsply3, "rzldsply3"},
        {lbl1, "lbl1"},
        {rzldsply4, "rzldsply4"},
        {rzldsply5, "rzldsply5"},
        {lbl2, "lbl2"},
        {lbl3, "lbl3"},
        {rzldsply6, "rzldsply6"},
        {pnl1, "pnl1"},
        {chk1, "chk1"},
        {cbb1, "cbb1"},
        {lbl4, "lbl4"},
        {rzldsply7, "rzldsply7"},
        {lbl5, "lbl5"},
        {btn1, "btn1"}};
    for (const auto& [component, name] : designedNames) {
        component->setObjectName(QString::fromLatin1(name));
    }
}

void TFormMain::CreateCommandMenu(std::shared_ptr<void> platformOwner) {
    keepingCommands_ = new TKeepingCommands(
        *this, std::shared_ptr<IClockKeeping>(platformOwner, &platform_.clockKeeping),
        std::shared_ptr<ISettingMark>(platformOwner, &platform_.settingMark),
        // The zone the user sees selected is the one kept from.
        [this] { return panel_.HostOfZone(cbb1->currentIndex()); },
        [this](const TKeepingRequest& request, const TKeepingOutcome& outcome) {
            errorReport_.Run([&] {
                ShowKeepingOutcome(
                    TKeepingReport{.request = request,
                                   .outcome = outcome,
                                   .switchOnly = keepingCommands_->Offer().switchOnly});
            });
        });
    connect(keepingCommands_->KeepAction(), &QAction::triggered, this,
            [this] { permissionWait_->Follow(); });
    connect(keepingCommands_->StopAction(), &QAction::triggered, this,
            [this] { permissionWait_->Follow(); });
    commandMenu_ = new QMenu(this);
    commandMenu_->setObjectName(QStringLiteral("commandMenu"));
    commandMenu_->setAccessibleName(QStringLiteral("Commands"));
    // A disabled entry's tip says why it is disabled.
    commandMenu_->setToolTipsVisible(true);
    // The window's commands, one line an entry: the context menus, the
    // shortcuts and the system menu all take them from here.
    commandMenu_->addAction(keepingCommands_->KeepAction());
    commandMenu_->addAction(keepingCommands_->StopAction());
    commandMenu_->addSeparator();
    commandMenu_->addAction(actHistory);
    addActions(commandMenu_->actions());
    connect(commandMenu_, &QMenu::aboutToShow, this, [this] { keepingCommands_->UpdateOffer(); });
    for (QWidget* target : std::initializer_list<QWidget*>{this, btn1}) {
        target->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(target, &QWidget::customContextMenuRequested, this,
                [this, target](const QPoint& point) { ShowCommandMenu(*target, point); });
    }
    // Shift+F10 opens it as the menu key does, where the platform leaves that
    // key to the program: at the control that has the focus.
    auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [this] {
        const QWidget* at = focusWidget() != nullptr ? focusWidget() : this;
        ShowCommandMenu(*at, at->rect().center());
    });
    const QString menuHint = QStringLiteral(
        "Its context menu (Shift+F10) keeps this clock synchronised through the system's time "
        "service, or stops doing so, and opens the offset history (Ctrl+H)");
    setAccessibleDescription(menuHint);
}

void TFormMain::ShowCommandMenu(const QWidget& at, const QPoint& point) {
    commandMenu_->popup(at.mapToGlobal(point));
}

std::optional<TDateTime> TFormMain::CarriedServerTime() const {
    // The date of no reply stands still: it has no second to turn.
    const std::optional<TShownTime> shown = internetClock_->Shown();
    return shown ? shown->serverTime : std::nullopt;
}

void TFormMain::ArmTimer(const TWake& wake) {
    armedFor_ = wake.work;
    Timer->start(wake.waitMs);
}

void TFormMain::ArmTimerForNextWake() {
    ArmTimer(wakeSchedule_.Next(platform_.localClock.Now(), CarriedServerTime()));
}

void TFormMain::ArmTimerSoonerForNewReply() {
    const TWake wake = wakeSchedule_.Next(platform_.localClock.Now(), CarriedServerTime());
    if (Timer->isActive() && wake.waitMs < Timer->remainingTime()) {
        ArmTimer(wake);
    }
}

void TFormMain::Wake() {
    const TWakeWork work =
        wakeSchedule_.Serve(armedFor_, platform_.localClock.Now(), CarriedServerTime());
    // Armed before the refresh, so that one ended by an error still has a next.
    ArmTimerForNextWake();
    errorReport_.Run([this, work] {
        if (work.local) {
            TimerTimer(Timer);
        } else if (work.internet) {
            // The server's second alone turned: the local readouts, and the
            // processor times behind them, are left as they are.
            const TRedrawHold::TScope redrawHeld(redrawHold_, *this);
            InternetStep();
        }
    });
}

QString TFormMain::DateTimeText(TDateTime value) const {
    return QString::fromStdString(panel_.DateTimeText(value));
}

void TFormMain::FormCreate(QObject*) {
    TimerTimer(nullptr);
}

void TFormMain::TimerTimer(QObject*) {
    const TRedrawHold::TScope redrawHeld(redrawHold_, *this);
    const std::optional<TLocalReadouts> readouts = panel_.ReadLocal();
    if (!readouts) {
        return;
    }
    rzldsply1->SetCaption(QString::fromStdString(readouts->idle));
    rzldsply2->SetCaption(QString::fromStdString(readouts->kernel));
    rzldsply3->SetCaption(QString::fromStdString(readouts->user));
    rzldsply4->SetCaption(QString::fromStdString(readouts->upTime));
    rzldsply5->SetCaption(QString::fromStdString(readouts->lastStartUp));
    rzldsply7->SetCaption(QString::fromStdString(readouts->localNow));

    InternetStep();
}

std::unique_ptr<TQueryWorker> TFormMain::MakeQueryWorker(std::shared_ptr<void> platformOwner) {
    TPlatform* platform = &platform_;
    return std::make_unique<TQueryWorker>(
        panel_.ClientFactory(platformOwner),
        std::shared_ptr<IClockSetter>(platformOwner, &platform_.clockSetter),
        std::shared_ptr<ISettingMark>(platformOwner, &platform_.settingMark),
        // The internet clock's own clock, read on the query's thread.
        [platformOwner, platform] { return CarryClockMs(*platform); },
        [this](std::function<void()> task) {
            QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
        },
        [this](TQueryTicket ticket, TQueryOutcome outcome) {
            errorReport_.Run([&] { QueryEnded(ticket, std::move(outcome)); });
        });
}

void TFormMain::SwitchOnSelectedZone() {
    if (cbb1->currentIndex() < 0) {
        cbb1->setCurrentIndex(TMainPanel::kFallbackZone);
    }
    const int zone = cbb1->currentIndex();
    internetClock_->SwitchOn(zone, panel_.HostOfZone(zone), panel_.FloorOfZone(zone));
}

void TFormMain::InternetStep() {
    permissionWait_->Update();
    panel_.FollowSystemClockSync();
    // What the system offers may change while the window runs.
    keepingCommands_->UpdateOffer();
    if (!chk1->isChecked()) {
        internetClock_->SwitchOff();
        rzldsply6->SetCaption(QString());
        // A wait of the clock switched on ends with it: its words must not
        // outlive it until some later news happens to render the hint.
        ShowHint();
        return;
    }
    SwitchOnSelectedZone();
    // Starts a query when one is due; its reply is shown from the next turn
    // of the server's second on, so that the readout changes when it does.
    internetClock_->Refresh();
    ShowInternetClock();
    // What an empty readout waits for changes with the time, not only with news.
    ShowHint();
}

void TFormMain::ShowInternetClock() {
    if (const std::optional<TShownTime> shown = internetClock_->Shown()) {
        // No usable reply shows as the date-time value 0.
        rzldsply6->SetCaption(DateTimeText(shown->serverTime.value_or(0.0)));
    }
}

void TFormMain::QueryEnded(TQueryTicket ticket, TQueryOutcome outcome) {
    if (const std::string turnedAway = outcome.rejected.Text(); !turnedAway.empty()) {
        qCDebug(lcInternetClock).noquote() << "turned away:" << QString::fromStdString(turnedAway);
    }
    const TQueryNews news = internetClock_->QueryEnded(ticket, std::move(outcome));
    if (news.summaryChanged) {
        // A reply moves the server's second: its next turn may come before
        // the wake already armed.
        ArmTimerSoonerForNewReply();
        panel_.QueryEnded(*internetClock_);
    }
    if (news.sync) {
        ShowSyncReport(*news.sync);
    }
    ShowHint();
    if (news.error) {
        errorReport_.Report(QString::fromStdString(QueryErrorText(*news.error)));
    }
}

void TFormMain::StateKept() {
    ShowHistory();
    // Another window's reply, read from the file, shows at once; it moves
    // the server's second too.
    ArmTimerSoonerForNewReply();
    if (chk1->isChecked() && internetClock_->HoldsAnotherWindowsReply()) {
        ShowInternetClock();
    }
    ShowHint();
    // Another window's request is under way: its reply is looked for in the
    // file again soon, not a whole second later.
    if (const std::optional<std::int64_t> inMs = internetClock_->FollowAgainInMs()) {
        QTimer::singleShot(static_cast<int>(*inMs), this,
                           Reported([this] { internetClock_->Refresh(); }));
    }
}

void TFormMain::ShowHint() {
    const QString hint = QString::fromStdString(panel_.Hint(*internetClock_));
    if (hint == rzldsply6->toolTip()) {
        return;
    }
    rzldsply6->setToolTip(hint);
    rzldsply6->setAccessibleDescription(hint);
    qCDebug(lcInternetClock).noquote() << "hint:" << hint;
}

void TFormMain::ShowHistory() {
    if (internetClock_->HistoryChanges() == historyShown_) {
        return;
    }
    historyShown_ = internetClock_->HistoryChanges();
    panel_.HistoryChanged(*internetClock_);
    if (historyWindow_) {
        historyWindow_->Show(internetClock_->History(), panel_.UtcNowMs(),
                             QString::fromStdString(panel_.HistoryWords()));
    }
}

void TFormMain::ShowSyncReport(const TSyncReport& report) {
    permissionWait_->Update();
    const QString message =
        QString::fromStdString(panel_.SyncMessage(report, keepingCommands_->Offer()));
    qCInfo(lcInternetClock).noquote() << "sync:" << message;
    permissionWait_->Reported();
    ShowAtButton(message);
}

void TFormMain::ShowKeepingOutcome(const TKeepingReport& report) {
    permissionWait_->Update();
    const QString message = QString::fromStdString(KeepingMessageText(report));
    qCInfo(lcInternetClock).noquote() << "keep:" << message;
    permissionWait_->Reported();
    ShowAtButton(message);
}

void TFormMain::ShowAtButton(const QString& message) {
    // At the button, without hovering, for a few seconds; and in the
    // button's description meanwhile, where a screen reader finds it.
    btn1->setAccessibleDescription(message);
    // Its right end under the button's, so that the line lies over the
    // window rather than past its edge; never left of the window.
    const int width = QFontMetrics(QToolTip::font()).horizontalAdvance(message) + kToolTipFrame;
    const QPoint buttonCorner = btn1->mapTo(this, QPoint(btn1->width(), btn1->height()));
    const QPoint at(std::max(0, buttonCorner.x() - width), buttonCorner.y());
    QToolTip::showText(mapToGlobal(at), message, btn1, QRect(), kSyncMessageMs);
    syncMessageEnd_->start(kSyncMessageMs);
}

void TFormMain::FormCloseQuery(QObject*, bool& CanClose) {
    // A setting the system is still deciding on is waited for without the
    // window, so that what it comes to is logged all the same.
    if (permissionWait_->HoldAfterClose()) {
        qCInfo(lcInternetClock).noquote()
            << "sync: the window closed while the system was still deciding whether to set "
               "the clock; waiting for its answer, at most"
            << kTimeServiceAnswerWaitMs / 1'000 << "s";
    }
    // A query still running is abandoned: nothing waits for it, and its
    // result is dropped with the worker.
    internetClock_->SwitchOff();
    CanClose = true;
}

void TFormMain::chk1Click(QObject*) {
    btn1->setEnabled(chk1->isChecked());
    cbb1->setEnabled(!chk1->isChecked());
}

void TFormMain::btn1Click(QObject*) {
    // The zone the user sees selected is the one set from, even before the
    // first refresh after switching on has applied it.
    SwitchOnSelectedZone();
    // What came of it is shown when its order ends, or at once when it can start none.
    if (const std::optional<TSyncReport> report = internetClock_->SyncClicked()) {
        ShowSyncReport(*report);
    } else {
        permissionWait_->Follow();
    }
}

void TFormMain::lbl5Click(QObject*) {
    // Whether a browser opened the page is not known, and not reported.
    platform_.shell.OpenUrl(settings_.makerUrl + '/');
}

void TFormMain::lbl5MouseEnter(QObject*) {
    lbl5->setCursor(Qt::PointingHandCursor);
}

void TFormMain::lbl5MouseLeave(QObject*) {
    lbl5->unsetCursor();
}

void TFormMain::actHistoryExecute(QObject*) {
    if (!historyWindow_) {
        historyWindow_ = new THistoryWindow(this);
        historyWindow_->Show(internetClock_->History(), panel_.UtcNowMs(),
                             QString::fromStdString(panel_.HistoryWords()));
    }
    // What other windows measured since is read off this thread, and shown when it comes.
    internetClock_->ReadHistory();
    historyWindow_->show();
    historyWindow_->raise();
    historyWindow_->activateWindow();
}

bool TFormMain::event(QEvent* event) {
    if (redrawHold_.Keeps(*event)) {
        return true;
    }
    return QWidget::event(event);
}

void TFormMain::showEvent(QShowEvent* event) {
    if (!placed_) {
        placed_ = true;
        systemMenu_ = std::make_unique<TSystemMenuCommands>(*this, commandMenu_->actions());
        // A Wayland client cannot place its window: the compositor does, and a
        // move would only be ignored.
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
            const QRect desktop = screen()->virtualGeometry();
            move(CentredWindowPosition(desktop, frameGeometry().size()));
        }
        chk1->setFocus(Qt::OtherFocusReason);
    }
    QWidget::showEvent(event);
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // Accepted first: even a close-query handler that fails cannot keep the window open.
    event->accept();
    bool canClose = true;
    FormCloseQuery(this, canClose);
    if (!canClose) {
        event->ignore();
    }
}

void TFormMain::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) {
        panel_.ReadFormatSettings();
    }
    QWidget::changeEvent(event);
}

} // namespace quorvel
