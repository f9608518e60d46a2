// Stands in for the service manager (org.freedesktop.systemd1) on a bus of
// the test's own, as far as systemd-timedated asks it: the properties of the
// units that synchronise the clock, and what switching them on and off
// takes. Every unit under /org/freedesktop/systemd1/unit answers
// Properties.Get and GetAll with the state the state file holds at that
// moment; the manager at /org/freedesktop/systemd1 answers EnableUnitFiles,
// DisableUnitFiles, Reload, StartUnit and StopUnit, writes what they changed
// back to the state file, and announces each job's end with JobRemoved, as
// the real manager does (timedated tells its own clients of a change only
// once it hears that).
//
//   service_manager_stand_in --address BUS --state FILE --log LOG [--fault FAULT]
//
// FILE holds the unit's active state and, after it, its unit file state:
// "active enabled", "inactive enabled"; "active" alone is active and
// enabled, anything else inactive and disabled. FAULT, read at each call,
// holds one word where the test wants the manager to misbehave:
// "start-fails" (StartUnit answers an error of the manager's own),
// "silent" (no call is answered) or "not-found" (no unit file for the unit).
// LOG gets "serving" once the name is owned, then one line a call:
// "<member> <path> <arguments>".
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr auto kManagerPath = "/org/freedesktop/systemd1";
constexpr auto kManagerInterface = "org.freedesktop.systemd1.Manager";
constexpr auto kUnitPathPrefix = "/org/freedesktop/systemd1/unit/";

// One change a unit file call made: its type, the link and its target.
struct TUnitFileChange {
    QString type;
    QString fileName;
    QString destination;
};

QDBusArgument& operator<<(QDBusArgument& argument, const TUnitFileChange& change) {
    argument.beginStructure();
    argument << change.type << change.fileName << change.destination;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TUnitFileChange& change) {
    argument.beginStructure();
    argument >> change.type >> change.fileName >> change.destination;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(TUnitFileChange)

namespace {

struct TUnitState {
    bool active = false;
    bool enabled = false;
};

class TServiceManager final : public QDBusVirtualObject {
public:
    TServiceManager(QDBusConnection bus, QString statePath, QString faultPath, QFile& log)
        : bus_(std::move(bus)), statePath_(std::move(statePath)), faultPath_(std::move(faultPath)),
          log_(log) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        Log(message);
        const QString fault = Fault();
        if (fault == QLatin1String("silent")) {
            // Taken, never answered: the caller waits for as long as it waits.
            return true;
        }
        if (message.path().startsWith(QLatin1String(kUnitPathPrefix))) {
            return AnswerProperties(message, fault);
        }
        if (message.path() == QLatin1String(kManagerPath) &&
            message.interface() == QLatin1String(kManagerInterface)) {
            return AnswerManager(message, fault);
        }
        return false;
    }

private:
    void Log(const QDBusMessage& message) {
        QStringList arguments;
        for (const QVariant& argument : message.arguments()) {
            arguments << (argument.canConvert<QStringList>() ? argument.toStringList().join(u',')
                                                             : argument.toString());
        }
        QTextStream(&log_) << message.member() << " " << message.path() << " "
                           << arguments.join(u' ') << "\n";
        log_.flush();
    }

    QString Fault() const {
        QFile fault(faultPath_);
        if (faultPath_.isEmpty() || !fault.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(fault.readAll().trimmed());
    }

    TUnitState ReadState() const {
        QFile state(statePath_);
        if (!state.open(QIODevice::ReadOnly)) {
            return {};
        }
        const QStringList words =
            QString::fromUtf8(state.readAll()).split(u' ', Qt::SkipEmptyParts);
        const QString activeState = words.value(0).trimmed();
        const bool active = activeState == QLatin1String("active");
        const QString fileState = words.value(1).trimmed();
        return {active, fileState.isEmpty() ? active : fileState == QLatin1String("enabled")};
    }

    void WriteState(const TUnitState& unit) {
        QFile state(statePath_);
        if (state.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QTextStream(&state) << (unit.active ? "active" : "inactive") << " "
                                << (unit.enabled ? "enabled" : "disabled") << "\n";
        }
    }

    bool AnswerProperties(const QDBusMessage& message, const QString& fault) {
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties")) {
            return false;
        }
        const TUnitState unit = ReadState();
        const bool found = fault != QLatin1String("not-found");
        const QVariantMap properties = {
            {QStringLiteral("LoadState"),
             found ? QStringLiteral("loaded") : QStringLiteral("not-found")},
            {QStringLiteral("ActiveState"),
             unit.active && found ? QStringLiteral("active") : QStringLiteral("inactive")},
            {QStringLiteral("UnitFileState"),
             !found ? QString()
                    : (unit.enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"))}};
        if (message.member() == QLatin1String("GetAll")) {
            bus_.send(message.createReply(QVariant::fromValue(properties)));
            return true;
        }
        if (message.member() == QLatin1String("Get") && message.arguments().size() == 2) {
            const QString name = message.arguments().at(1).toString();
            if (!properties.contains(name)) {
                bus_.send(message.createErrorReply(QDBusError::UnknownProperty, name));
                return true;
            }
            bus_.send(
                message.createReply(QVariant::fromValue(QDBusVariant(properties.value(name)))));
            return true;
        }
        return false;
    }

    bool AnswerManager(const QDBusMessage& message, const QString& fault) {
        const QString member = message.member();
        const QList<QVariant> arguments = message.arguments();
        TUnitState unit = ReadState();
        if (member == QLatin1String("Reload")) {
            bus_.send(message.createReply());
            return true;
        }
        if (member == QLatin1String("EnableUnitFiles") ||
            member == QLatin1String("DisableUnitFiles")) {
            const bool enable = member == QLatin1String("EnableUnitFiles");
            QList<TUnitFileChange> changes;
            for (const QString& file : arguments.value(0).toStringList()) {
                const QString link =
                    QStringLiteral("/etc/systemd/system/multi-user.target.wants/") + file;
                changes.append(enable
                                   ? TUnitFileChange{QStringLiteral("symlink"), link,
                                                     QStringLiteral("/lib/systemd/system/") + file}
                                   : TUnitFileChange{QStringLiteral("unlink"), link, QString()});
            }
            unit.enabled = enable;
            WriteState(unit);
            QDBusMessage reply = message.createReply();
            if (enable) {
                reply << true;
            }
            reply << QVariant::fromValue(changes);
            bus_.send(reply);
            return true;
        }
        if (member == QLatin1String("StartUnit") || member == QLatin1String("StopUnit")) {
            const QString unitName = arguments.value(0).toString();
            const bool start = member == QLatin1String("StartUnit");
            if (start && fault == QLatin1String("start-fails")) {
                bus_.send(
                    message.createErrorReply(QStringLiteral("org.freedesktop.systemd1.UnitMasked"),
                                             QStringLiteral("Unit %1 is masked.").arg(unitName)));
                return true;
            }
            unit.active = start;
            WriteState(unit);
            const uint id = ++jobs_;
            const QDBusObjectPath job(QStringLiteral("/org/freedesktop/systemd1/job/%1").arg(id));
            bus_.send(message.createReply(QVariant::fromValue(job)));
            // As the real manager: the job ends after its start was answered.
            QTimer::singleShot(50, [this, id, job, unitName] {
                QDBusMessage removed = QDBusMessage::createSignal(
                    QString::fromLatin1(kManagerPath), QString::fromLatin1(kManagerInterface),
                    QStringLiteral("JobRemoved"));
                removed << id << QVariant::fromValue(job) << unitName << QStringLiteral("done");
                bus_.send(removed);
            });
            return true;
        }
        // What timedated never asked while tried: said so, as the manager would.
        bus_.send(message.createErrorReply(QDBusError::UnknownMethod, member));
        return true;
    }

    QDBusConnection bus_;
    QString statePath_;
    QString faultPath_;
    QFile& log_;
    uint jobs_ = 0;
};

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: service_manager_stand_in --address BUS --state FILE --log LOG "
                         "[--fault FAULT]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    qDBusRegisterMetaType<TUnitFileChange>();
    qDBusRegisterMetaType<QList<TUnitFileChange>>();
    QString address;
    QString statePath;
    QString logPath;
    QString faultPath;
    const QStringList args = application.arguments();
    if (args.size() != 7 && args.size() != 9) {
        Usage();
    }
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--address")) {
            address = args[i + 1];
        } else if (args[i] == QLatin1String("--state")) {
            statePath = args[i + 1];
        } else if (args[i] == QLatin1String("--log")) {
            logPath = args[i + 1];
        } else if (args[i] == QLatin1String("--fault")) {
            faultPath = args[i + 1];
        } else {
            Usage();
        }
    }
    QFile log(logPath);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        std::fprintf(stderr, "service_manager_stand_in: cannot write %s\n", qPrintable(logPath));
        return 1;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("bus"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "service_manager_stand_in: no bus at %s: %s\n", qPrintable(address),
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    TServiceManager manager(bus, statePath, faultPath, log);
    if (!bus.registerVirtualObject(QString::fromLatin1(kManagerPath), &manager,
                                   QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.systemd1"))) {
        std::fprintf(stderr, "service_manager_stand_in: cannot serve: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    QTextStream(&log) << "serving\n";
    log.flush();
    return application.exec();
}
