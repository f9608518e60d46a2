#pragma once

#include "platform/ClockKeeping.h"
#include "platform/SettingMark.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QWidget;

namespace quorvel {

// "Keep synchronised" and "Stop keeping synchronised": the commands that
// hand the clock's keeping to the system's own time service. Each request
// runs on a thread of its own, never the window's, under the user's setting
// mark; what it came to is told on the window's thread. Where the system
// offers no keeping, the commands are disabled with why as their tips.
class TKeepingCommands final : public QObject {
public:
    using TTold = std::function<void(const TKeepingRequest&, const TKeepingOutcome&)>;

    // host: the server the user has chosen, read as a command starts. The
    // keeping and the mark are shared with the request's thread, which may
    // outlive the window.
    TKeepingCommands(QWidget& window, std::shared_ptr<IClockKeeping> keeping,
                     std::shared_ptr<ISettingMark> mark, std::function<std::string()> host,
                     TTold told);
    ~TKeepingCommands() override;
    TKeepingCommands(const TKeepingCommands&) = delete;
    TKeepingCommands& operator=(const TKeepingCommands&) = delete;

    QAction* KeepAction() const { return keep_; }
    QAction* StopAction() const { return stop_; }
    const IClockKeeping& Keeping() const { return *keeping_; }
    const TKeepingOffer& Offer() const { return offer_; }
    // Reads the system's offer again, as a menu is about to show it.
    void UpdateOffer();
    // What the user asked for; its outcome comes to told.
    void Start(TKeepingRequest::TAction action);

private:
    struct TChannel;

    std::shared_ptr<IClockKeeping> keeping_;
    std::shared_ptr<ISettingMark> mark_;
    std::function<std::string()> host_;
    TTold told_;
    std::shared_ptr<TChannel> channel_;
    QAction* keep_ = nullptr;
    QAction* stop_ = nullptr;
    TKeepingOffer offer_;
};

} // namespace quorvel
