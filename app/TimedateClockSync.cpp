/*
 * Tracks whether the system clock is synchronised, merging the kernel's reading with the time
 * service's NTP properties. The first Read starts a listener on a thread of its own. It follows
 * the service's PropertiesChanged signals and asks for all properties at start, when the service
 * registers again, and on each Read, storing them under the mutex through Heard. After each answer
 * Recount compares the merged state with the last, counting changes, and the kernel is looked at
 * each second while the state reads as on but not yet synchronised.
 */
#include "app/TimedateClockSync.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QTimer>

namespace quorvel {
namespace {

const QString kService = QStringLiteral("org.freedesktop.timedate1");
const QString kPath = QStringLiteral("/org/freedesktop/timedate1");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Long enough for the bus to start the service, short enough that a window
// closed meanwhile is not kept waiting for a service that hangs.
constexpr int kPropertiesWaitMs = 5'000;
// How often the kernel is looked at while it has not synchronised yet.
constexpr int kKernelLookMs = 1'000;

} // namespace

// Lives on the reader's thread, whose event loop carries the bus's signals
// and the answers to its own asks.
class TTimedateClockSync::TListener final : public QObject {
    Q_OBJECT
public:
    explicit TListener(TTimedateClockSync& owner)
        : owner_(owner), bus_(QString()), kernelLook_(new QTimer(this)) {
        kernelLook_->setInterval(kKernelLookMs);
        connect(kernelLook_, &QTimer::timeout, this, &TListener::LookAtKernel);
    }
    ~TListener() override {
        // The name is taken and bus_ cleared before disconnecting, so no copy of the named
        // connection remains when it is removed.
        const QString name = bus_.name();
        bus_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(name);
    }

public slots:
    void Start() {
        bus_ = QDBusConnection::connectToBus(QDBusConnection::SystemBus, ConnectionName());
        if (!bus_.isConnected()) {
            // No bus: nothing is heard, nothing is listened for, and Ask does nothing later.
            owner_.Heard(std::nullopt);
            return;
        }
        bus_.connect(kService, kPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"),
                     this, SLOT(PropertiesChanged(QString, QVariantMap, QStringList)));
        auto* watcher = new QDBusServiceWatcher(kService, bus_,
                                                QDBusServiceWatcher::WatchForRegistration, this);
        // Started again: what changed while it was gone was announced to no one.
        connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &TListener::Ask);
        Ask();
    }

    void Ask() {
        // One GetAll at a time: asks that arrive meanwhile fold into a single repeat once the
        // answer is in.
        if (asking_) {
            askAgain_ = true;
            return;
        }
        if (!bus_.isConnected()) {
            return;
        }
        asking_ = true;
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kPropertiesInterface,
                                                           QStringLiteral("GetAll"));
        call << kService;
        auto* answer = new QDBusPendingCallWatcher(bus_.asyncCall(call, kPropertiesWaitMs), this);
        connect(answer, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* finished) {
                    finished->deleteLater();
                    const QDBusPendingReply<QVariantMap> reply = *finished;
                    // A failed or timed-out reply is told too, as nothing heard.
                    Tell(reply.isValid() ? TimedatePropertiesFrom(reply.value()) : std::nullopt);
                    asking_ = false;
                    if (askAgain_) {
                        askAgain_ = false;
                        Ask();
                    }
                });
    }

    void PropertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated) {
        if (interface != kService) {
            return;
        }
        // A signal carries only what changed, so it is applied to the last full set; with no set
        // yet, or with a sync property invalidated, a full GetAll follows.
        if (const std::optional<TTimedateSyncProperties> heard = owner_.LastHeard()) {
            Tell(WithChangedProperties(*heard, changed));
        }
        if (!owner_.LastHeard() || InvalidatesSyncProperties(invalidated)) {
            Ask();
        }
    }

private:
    static QString ConnectionName() {
        // Numbered so that each listener's connection name differs from every other's in the
        // process.
        static std::atomic<unsigned> listeners{0};
        return QStringLiteral("quorvel-timedate-properties-%1").arg(++listeners);
    }

    void Tell(const std::optional<TTimedateSyncProperties>& heard) {
        owner_.Heard(heard);
        FollowKernel();
    }

    void LookAtKernel() { FollowKernel(); }

    void FollowKernel() {
        if (owner_.Recount()) {
            // Polling runs only while the state is on but not yet synchronised; the kernel
            // reaching synchronisation is announced by nothing.
            kernelLook_->start();
        } else {
            kernelLook_->stop();
        }
    }

    TTimedateClockSync& owner_;
    QDBusConnection bus_;
    QTimer* kernelLook_;
    bool asking_ = false;
    bool askAgain_ = false;
};

std::optional<TSystemClockSync>
WithTimedateProperties(std::optional<TSystemClockSync> kernel,
                       const std::optional<TTimedateSyncProperties>& timedate) {
    // Service absent or NTP off: the kernel's reading stands, even when empty. Otherwise, with the
    // kernel not synchronised and NTPSynchronized true, the result is Synchronised without an
    // estimate; both false gives OnNotYetSynchronised.
    if (!timedate || !timedate->ntp) {
        return kernel;
    }
    // The kernel's estimate, where it has one, is the better word; it also
    // says first when synchronisation has come, which nothing announces.
    if (kernel && kernel->state == TSystemClockSyncState::Synchronised) {
        return kernel;
    }
    if (timedate->ntpSynchronized) {
        return TSystemClockSync{TSystemClockSyncState::Synchronised, std::nullopt};
    }
    return TSystemClockSync{TSystemClockSyncState::OnNotYetSynchronised, std::nullopt};
}

TTimedateClockSync::TTimedateClockSync(ISystemClockSync& kernel) : kernel_(kernel) {}

TTimedateClockSync::~TTimedateClockSync() {
    // Ending the thread's loop has the listener deleted there, through the finished connection,
    // before the thread object goes.
    thread_.quit();
    thread_.wait();
}

std::optional<TSystemClockSync> TTimedateClockSync::Read() {
    std::call_once(listening_, [this] {
        thread_.setObjectName(QStringLiteral("timedate properties"));
        listener_ = new TListener(*this);
        listener_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::started, listener_, &TListener::Start);
        // Deleted on its own thread as that ends, with its timer and connection.
        QObject::connect(&thread_, &QThread::finished, listener_, &QObject::deleteLater);
        thread_.start();
    });
    // Queued to the listener's thread: this Read returns what was last heard, and the fresh answer
    // serves a later one.
    QMetaObject::invokeMethod(listener_, &TListener::Ask, Qt::QueuedConnection);
    return WithTimedateProperties(kernel_.Read(), LastHeard());
}

std::optional<TTimedateSyncProperties> TTimedateClockSync::LastHeard() const {
    const std::lock_guard lock(mutex_);
    return lastHeard_;
}

void TTimedateClockSync::Heard(const std::optional<TTimedateSyncProperties>& properties) {
    const std::lock_guard lock(mutex_);
    lastHeard_ = properties;
}

bool TTimedateClockSync::Recount() {
    const std::optional<TSystemClockSync> now = WithTimedateProperties(kernel_.Read(), LastHeard());
    const std::optional<TSystemClockSyncState> state =
        now ? std::optional(now->state) : std::nullopt;
    {
        const std::lock_guard lock(mutex_);
        // Compared as optionals, so going to or from no reading at all counts as a change too.
        if (state != lastState_) {
            lastState_ = state;
            ++changes_;
        }
    }
    return state == TSystemClockSyncState::OnNotYetSynchronised;
}

} // namespace quorvel

#include "TimedateClockSync.moc"
