// Stands in for the service manager (org.freedesktop.systemd1) on a bus of
// the test's own, as far as systemd-timedated asks it: the properties of the
// units that synchronise the clock. Every unit under
// /org/freedesktop/systemd1/unit answers Properties.Get and GetAll with
// LoadState "loaded" and, as the state file says at that moment, either
// ActiveState "active" and UnitFileState "enabled", or "inactive" and
// "disabled".
//
//   service_manager_stand_in --address BUS --state FILE --log LOG
//
// FILE holds "active" or anything else; LOG gets "serving" once the name is
// owned, then one line a call: "<member> <path>".
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace {

class TUnits final : public QDBusVirtualObject {
public:
    TUnits(QDBusConnection bus, QString statePath, QFile& log)
        : bus_(std::move(bus)), statePath_(std::move(statePath)), log_(log) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        QTextStream(&log_) << message.member() << " " << message.path() << "\n";
        log_.flush();
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties")) {
            return false;
        }
        const QVariantMap properties = Properties();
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

private:
    QVariantMap Properties() const {
        QFile state(statePath_);
        const bool active = state.open(QIODevice::ReadOnly) &&
                            state.readAll().trimmed() == QByteArrayLiteral("active");
        return {{QStringLiteral("LoadState"), QStringLiteral("loaded")},
                {QStringLiteral("ActiveState"),
                 active ? QStringLiteral("active") : QStringLiteral("inactive")},
                {QStringLiteral("UnitFileState"),
                 active ? QStringLiteral("enabled") : QStringLiteral("disabled")}};
    }

    QDBusConnection bus_;
    QString statePath_;
    QFile& log_;
};

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: service_manager_stand_in --address BUS --state FILE --log LOG\n");
    std::exit(2);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QString address;
    QString statePath;
    QString logPath;
    const QStringList args = application.arguments();
    if (args.size() != 7) {
        Usage();
    }
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--address")) {
            address = args[i + 1];
        } else if (args[i] == QLatin1String("--state")) {
            statePath = args[i + 1];
        } else if (args[i] == QLatin1String("--log")) {
            logPath = args[i + 1];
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
    TUnits units(bus, statePath, log);
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/systemd1/unit"), &units,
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
