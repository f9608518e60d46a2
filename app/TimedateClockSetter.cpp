#include "app/TimedateClockSetter.h"

#include "app/TimedateOutcome.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

namespace quorvel {
namespace {

constexpr auto kService = "org.freedesktop.timedate1";
constexpr auto kPath = "/org/freedesktop/timedate1";
constexpr auto kInterface = "org.freedesktop.timedate1";
TSystemWords WordsOf(const QDBusError& error) {
    return {error.name().toStdString(), error.message().toStdString()};
}

} // namespace

TClockSetOutcome TTimedateClockSetter::AdjustClock(std::int64_t offsetUs) {
    static std::atomic<unsigned> settings{0};
    const QString name = QStringLiteral("quorvel-set-time-%1").arg(++settings);
    TClockSetOutcome outcome;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
        if (!bus.isConnected()) {
            TSystemWords words = WordsOf(bus.lastError());
            if (words.name.empty()) {
                words.name = "org.freedesktop.DBus.Error.NoServer";
            }
            outcome = {TClockSetResult::NoTimeService, std::move(words)};
        } else {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QString::fromUtf8(kService), QString::fromUtf8(kPath),
                QString::fromUtf8(kInterface), QStringLiteral("SetTime"));
            // Relative: the service adds the offset to the clock as it finds it,
            // after however long the prompt took. Interactive: it may ask.
            call << static_cast<qlonglong>(offsetUs) << true << true;
            call.setInteractiveAuthorizationAllowed(true);
            ++callsUnderWay_;
            const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeServiceAnswerWaitMs);
            --callsUnderWay_;
            outcome = TimedateOutcome(reply.type() == QDBusMessage::ReplyMessage
                                          ? TSystemWords{}
                                          : TSystemWords{reply.errorName().toStdString(),
                                                         reply.errorMessage().toStdString()});
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return outcome;
}

} // namespace quorvel
