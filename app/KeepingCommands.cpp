#include "app/KeepingCommands.h"

#include "platform/KeepingOneAtATime.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

#include <mutex>
#include <thread>
#include <utility>

namespace quorvel {
namespace {

const QString kKeepTip =
    QStringLiteral("Have the system's own time service keep this clock synchronised");
const QString kStopTip = QStringLiteral(
    "Stop the system's own time service keeping this clock synchronised, and put back what "
    "was there before");

} // namespace

// The one way back from a request's thread. Closed under its lock as the
// commands go, so that a request that ends later posts nothing.
struct TKeepingCommands::TChannel {
    std::mutex mutex;
    bool open = true;
};

TKeepingCommands::TKeepingCommands(QWidget& window, std::shared_ptr<IClockKeeping> keeping,
                                   std::shared_ptr<ISettingMark> mark,
                                   std::function<std::string()> host, TTold told)
    : QObject(&window), keeping_(std::move(keeping)), mark_(std::move(mark)),
      host_(std::move(host)), told_(std::move(told)), channel_(std::make_shared<TChannel>()),
      keep_(new QAction(QStringLiteral("&Keep synchronised"), this)),
      stop_(new QAction(QStringLiteral("&Stop keeping synchronised"), this)) {
    keep_->setObjectName(QStringLiteral("keepSynchronised"));
    stop_->setObjectName(QStringLiteral("stopKeepingSynchronised"));
    keep_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    stop_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    for (QAction* action : {keep_, stop_}) {
        // The window's shortcuts work wherever its focus is.
        action->setShortcutContext(Qt::WindowShortcut);
    }
    connect(keep_, &QAction::triggered, this, [this] { Start(TKeepingRequest::TAction::Keep); });
    connect(stop_, &QAction::triggered, this, [this] { Start(TKeepingRequest::TAction::Stop); });
    UpdateOffer();
}

TKeepingCommands::~TKeepingCommands() {
    const std::lock_guard lock(channel_->mutex);
    channel_->open = false;
}

void TKeepingCommands::UpdateOffer() {
    TKeepingOffer offer = keeping_->Offer();
    if (offer == offer_ && !keep_->toolTip().isEmpty()) {
        return;
    }
    offer_ = std::move(offer);
    const QString whyNot = QString::fromStdString(offer_.whyNot);
    for (const auto& [action, tip] : {std::pair{keep_, kKeepTip}, std::pair{stop_, kStopTip}}) {
        action->setEnabled(offer_.offered);
        // A disabled entry says why, where a pointer or a screen reader finds it.
        const QString shown = offer_.offered ? tip : whyNot;
        action->setToolTip(shown);
        action->setStatusTip(shown);
        action->setWhatsThis(shown);
    }
}

void TKeepingCommands::Start(TKeepingRequest::TAction action) {
    // A shortcut pressed where the entry is disabled does nothing.
    if (!offer_.offered) {
        return;
    }
    TKeepingRequest request;
    request.action = action;
    if (action == TKeepingRequest::TAction::Keep) {
        request.host = host_();
    }
    std::thread([keeping = keeping_, mark = mark_, channel = channel_, self = this, request] {
        const TKeepingOutcome outcome = KeepOneAtATime(*keeping, *mark, request);
        const std::lock_guard lock(channel->mutex);
        if (!channel->open) {
            return;
        }
        // Queued while the commands still exist: an event for an object that
        // goes before it runs goes with it.
        QMetaObject::invokeMethod(
            self, [self, request, outcome] { self->told_(request, outcome); },
            Qt::QueuedConnection);
    }).detach();
}

} // namespace quorvel
