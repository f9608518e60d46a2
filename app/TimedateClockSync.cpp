#include "app/TimedateClockSync.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

#include <atomic>

namespace quorvel {
namespace {

// Long enough for the bus to start the service, short enough that a window
// closed meanwhile is not kept waiting for a service that hangs.
constexpr int kPropertiesWaitMs = 5'000;

std::optional<TTimedateSyncProperties> ReadServiceProperties() {
    static std::atomic<unsigned> readings{0};
    const QString name = QStringLiteral("quorvel-timedate-properties-%1").arg(++readings);
    std::optional<TTimedateSyncProperties> properties;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.timedate1"),
                QStringLiteral("/org/freedesktop/timedate1"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
            call << QStringLiteral("org.freedesktop.timedate1");
            const QDBusMessage reply = bus.call(call, QDBus::Block, kPropertiesWaitMs);
            if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
                const QVariantMap map = qdbus_cast<QVariantMap>(reply.arguments().front());
                const QVariant ntp = map.value(QStringLiteral("NTP"));
                const QVariant synchronized = map.value(QStringLiteral("NTPSynchronized"));
                if (ntp.metaType().id() == QMetaType::Bool &&
                    synchronized.metaType().id() == QMetaType::Bool) {
                    properties = TTimedateSyncProperties{ntp.toBool(), synchronized.toBool()};
                }
            }
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return properties;
}

} // namespace

std::optional<TSystemClockSync>
WithTimedateProperties(std::optional<TSystemClockSync> kernel,
                       const std::optional<TTimedateSyncProperties>& timedate) {
    if (!timedate || !timedate->ntp) {
        return kernel;
    }
    if (timedate->ntpSynchronized) {
        // The kernel's estimate, where it has one, is the better word.
        if (kernel && kernel->state == TSystemClockSyncState::Synchronised) {
            return kernel;
        }
        return TSystemClockSync{TSystemClockSyncState::Synchronised, std::nullopt};
    }
    return TSystemClockSync{TSystemClockSyncState::OnNotYetSynchronised, std::nullopt};
}

TTimedateClockSync::TTimedateClockSync(ISystemClockSync& kernel)
    : kernel_(kernel), asker_([this] { AskService(); }) {}

TTimedateClockSync::~TTimedateClockSync() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    asked_.notify_one();
    asker_.join();
}

std::optional<TSystemClockSync> TTimedateClockSync::Read() {
    std::optional<TTimedateSyncProperties> heard;
    {
        const std::lock_guard lock(mutex_);
        heard = lastHeard_;
        askPending_ = true;
    }
    asked_.notify_one();
    return WithTimedateProperties(kernel_.Read(), heard);
}

void TTimedateClockSync::AskService() {
    std::unique_lock lock(mutex_);
    for (;;) {
        asked_.wait(lock, [this] { return askPending_ || stopping_; });
        if (stopping_) {
            return;
        }
        askPending_ = false;
        lock.unlock();
        std::optional<TTimedateSyncProperties> heard = ReadServiceProperties();
        lock.lock();
        lastHeard_ = heard;
    }
}

} // namespace quorvel
