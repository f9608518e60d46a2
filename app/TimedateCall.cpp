/*
 * Makes one blocking method call to the time service on a system bus connection made for that call
 * alone, and packs the result: the error's name and message, and whether the bus or the service
 * gave it; or, when it succeeded, the reply message.
 */
#include "app/TimedateCall.h"

#include <QDBusConnection>
#include <QDBusError>

#include <atomic>

namespace quorvel {

TTimedateReply CallTimedate(const QString& interface, const QString& method,
                            const QVariantList& arguments, bool interactive) {
    static std::atomic<unsigned> calls{0};
    // The atomic counter gives each call, on whichever thread, a connection name of its own.
    const QString name = QStringLiteral("quorvel-timedate-call-%1").arg(++calls);
    TTimedateReply reply;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
        if (!bus.isConnected()) {
            const QDBusError error = bus.lastError();
            reply.words = {error.name().toStdString(), error.message().toStdString()};
            // A failed connection may carry no error name; this fixed one keeps the failure from
            // reading as an answer.
            if (reply.words.name.empty()) {
                reply.words.name = "org.freedesktop.DBus.Error.NoServer";
            }
            reply.repliedBy = TRepliedBy::MessageBus;
        } else {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.timedate1"),
                QStringLiteral("/org/freedesktop/timedate1"), interface, method);
            call.setArguments(arguments);
            call.setInteractiveAuthorizationAllowed(interactive);
            reply.message = bus.call(call, QDBus::Block, kTimeServiceAnswerWaitMs);
            if (reply.message.type() != QDBusMessage::ReplyMessage) {
                reply.words = {reply.message.errorName().toStdString(),
                               reply.message.errorMessage().toStdString()};
                // An error sent by the bus daemon itself, such as a service that cannot be
                // started, is told apart from one the time service gave.
                reply.repliedBy = reply.message.service() == QLatin1String("org.freedesktop.DBus")
                                      ? TRepliedBy::MessageBus
                                      : TRepliedBy::Service;
            }
        }
    }
    // Outside the block, so the local connection object is gone before its name is removed.
    QDBusConnection::disconnectFromBus(name);
    return reply;
}

} // namespace quorvel
