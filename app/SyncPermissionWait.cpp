#include "app/SyncPermissionWait.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>

#include <utility>

namespace quorvel {

const QString TSyncPermissionWait::kWaitingText = QStringLiteral("Waiting for permission…");

namespace {

// Well under what a user notices; a look at an atomic flag costs nothing.
constexpr int kFollowIntervalMs = 50;

} // namespace

TSyncPermissionWait::TSyncPermissionWait(QPushButton& button, const IClockSetter& setter,
                                         const IClockKeeping& keeping,
                                         std::function<void(const QString&)> log)
    : TSyncPermissionWait(button, setter, std::move(log)) {
    keeping_ = &keeping;
}

TSyncPermissionWait::TSyncPermissionWait(QPushButton& button, const IClockSetter& setter,
                                         std::function<void(const QString&)> log)
    : QObject(&button), button_(button), setter_(setter), log_(std::move(log)),
      holdGuard_(new QTimer(this)), follow_(new QTimer(this)), followGuard_(new QTimer(this)) {
    follow_->setInterval(kFollowIntervalMs);
    connect(follow_, &QTimer::timeout, this, &TSyncPermissionWait::Update);
    // A setting ends within the system's own wait; past it the refresh
    // carries on looking, as for any other.
    followGuard_->setSingleShot(true);
    connect(followGuard_, &QTimer::timeout, follow_, &QTimer::stop);
    holdGuard_->setSingleShot(true);
    connect(holdGuard_, &QTimer::timeout, this, [this] {
        log_(QStringLiteral("sync: no answer from the system within %1 s of the window "
                            "closing; ending without it")
                 .arg(kTimeServiceAnswerWaitMs / 1'000));
        EndHold();
    });
}

bool TSyncPermissionWait::Waiting() const {
    return setter_.AwaitingPermission() || (keeping_ && keeping_->AwaitingPermission());
}

QString TSyncPermissionWait::WaitingWord() const {
    return keeping_ && keeping_->AwaitingPermission() ? QStringLiteral("keep")
                                                      : QStringLiteral("sync");
}

void TSyncPermissionWait::Update() {
    const bool waiting = Waiting();
    if (waiting == shown_) {
        return;
    }
    shown_ = waiting;
    if (waiting) {
        buttonToolTip_ = button_.toolTip();
        button_.setToolTip(kWaitingText);
        button_.setAccessibleDescription(kWaitingText);
        log_(QStringLiteral("%1: waiting for permission from the system").arg(WaitingWord()));
        return;
    }
    button_.setToolTip(buttonToolTip_);
    // The report that ends the wait puts its own words there; only the
    // wait's own are taken back.
    if (button_.accessibleDescription() == kWaitingText) {
        button_.setAccessibleDescription(QString());
    }
}

void TSyncPermissionWait::Follow() {
    follow_->start();
    followGuard_->start(kTimeServiceAnswerWaitMs);
}

bool TSyncPermissionWait::HoldAfterClose() {
    if (holding_ || !Waiting()) {
        return false;
    }
    holding_ = true;
    // The last window closing would end the event loop, and with it the
    // answer's delivery.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The answer comes within the service's own wait; the guard is for a
    // service that hangs.
    holdGuard_->start(kTimeServiceAnswerWaitMs);
    return true;
}

void TSyncPermissionWait::Reported() {
    if (Waiting()) {
        return;
    }
    follow_->stop();
    followGuard_->stop();
    if (holding_) {
        EndHold();
    }
}

void TSyncPermissionWait::EndHold() {
    holding_ = false;
    holdGuard_->stop();
    // exit, not quit: quit does nothing unless the program's own loop is the one running.
    QCoreApplication::exit(0);
}

} // namespace quorvel
