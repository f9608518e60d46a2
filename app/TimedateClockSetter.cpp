#include "app/TimedateClockSetter.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

#include <atomic>

namespace quorvel {
namespace {

constexpr auto kService = "org.freedesktop.timedate1";
constexpr auto kPath = "/org/freedesktop/timedate1";
constexpr auto kInterface = "org.freedesktop.timedate1";
// The user may take a while to answer the request for the right; past this
// the setting counts as failed, and the user may click again.
constexpr int kPromptWaitMs = 10 * 60 * 1000;

} // namespace

TClockSetOutcome TimedateOutcome(const std::string& errorName) {
    if (errorName.empty()) {
        return {TClockSetResult::Set, {}};
    }
    if (errorName == "org.freedesktop.timedate1.AutomaticTimeSyncEnabled") {
        return {TClockSetResult::SystemSynchronises, errorName};
    }
    // Refused by policy, or a prompt the user dismissed or could not be shown.
    for (const char* refusal : {"org.freedesktop.DBus.Error.AccessDenied",
                                "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
                                "org.freedesktop.DBus.Error.AuthFailed"}) {
        if (errorName == refusal) {
            return {TClockSetResult::NotPermitted, errorName};
        }
    }
    // No time service on this bus, or no bus: nothing here can grant the right.
    for (const char* absent :
         {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
          "org.freedesktop.DBus.Error.UnknownObject", "org.freedesktop.DBus.Error.UnknownInterface",
          "org.freedesktop.DBus.Error.UnknownMethod", "org.freedesktop.DBus.Error.Disconnected",
          "org.freedesktop.DBus.Error.NoServer", "org.freedesktop.DBus.Error.FileNotFound",
          "org.freedesktop.DBus.Error.Spawn.ServiceNotFound"}) {
        if (errorName == absent) {
            return {TClockSetResult::NoWay, errorName};
        }
    }
    if (errorName.starts_with("org.freedesktop.DBus.Error.Spawn.")) {
        return {TClockSetResult::NoWay, errorName};
    }
    return {TClockSetResult::Failed, errorName};
}

TClockSetOutcome TTimedateClockSetter::AdjustClock(std::int64_t offsetUs) {
    static std::atomic<unsigned> settings{0};
    const QString name = QStringLiteral("quorvel-set-time-%1").arg(++settings);
    TClockSetOutcome outcome;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
        if (!bus.isConnected()) {
            const std::string error = bus.lastError().name().toStdString();
            outcome = {TClockSetResult::NoWay,
                       error.empty() ? "org.freedesktop.DBus.Error.NoServer" : error};
        } else {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QString::fromUtf8(kService), QString::fromUtf8(kPath),
                QString::fromUtf8(kInterface), QStringLiteral("SetTime"));
            // Relative: the service adds the offset to the clock as it finds it,
            // after however long the prompt took. Interactive: it may ask.
            call << static_cast<qlonglong>(offsetUs) << true << true;
            call.setInteractiveAuthorizationAllowed(true);
            const QDBusMessage reply = bus.call(call, QDBus::Block, kPromptWaitMs);
            outcome = TimedateOutcome(reply.type() == QDBusMessage::ReplyMessage
                                          ? std::string()
                                          : reply.errorName().toStdString());
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return outcome;
}

} // namespace quorvel
