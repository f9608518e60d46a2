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

void TSyncPermissionWait::Update() {
    const bool waiting = setter_.AwaitingPermission();
    if (waiting == shown_) {
        return;
    }
    shown_ = waiting;
    if (waiting) {
        buttonToolTip_ = button_.toolTip();
        button_.setToolTip(kWaitingText);
        button_.setAccessibleDescription(kWaitingText);
        log_(QStringLiteral("sync: waiting for permission from the system"));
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
    if (holding_ || !setter_.AwaitingPermission()) {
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
    if (setter_.AwaitingPermission()) {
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
