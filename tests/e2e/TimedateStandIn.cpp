// Stands in for the system's time service, org.freedesktop.timedate1, on a
// bus of the test's own: it speaks the documented SetTime(x usec, b relative,
// b interactive), writes down each call and sets nothing.
//
//   timedate_stand_in --address BUS --log FILE [--answers ANSWER[,ANSWER...]]
//                     [--delay-ms MS]
//
// Each call gets the next answer of the list (the last one for every call
// after it): "ok" for success, or the name of an error to reply with, and
// after a colon its message (else "as the test asked"). Each
// answer comes MS after the call. Once it owns its name it writes "serving"
// to the log; then one line a call:
//   SetTime usec=N relative=true|false interactive=true|false allow_interactive=true|false
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

class TTimedateStandIn final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.timedate1")

public:
    TTimedateStandIn(QDBusConnection bus, QFile& log, QStringList answers, int delayMs)
        : bus_(std::move(bus)), log_(log), answers_(std::move(answers)), delayMs_(delayMs) {}

public slots:
    void SetTime(qlonglong usec, bool relative, bool interactive, const QDBusMessage& call) {
        const auto word = [](bool b) { return b ? "true" : "false"; };
        QTextStream(&log_) << "SetTime usec=" << usec << " relative=" << word(relative)
                           << " interactive=" << word(interactive) << " allow_interactive="
                           << word(call.isInteractiveAuthorizationAllowed()) << "\n";
        log_.flush();
        const QString answer = answers_.value(std::min<qsizetype>(calls_++, answers_.size() - 1));
        call.setDelayedReply(true);
        QTimer::singleShot(delayMs_, this, [this, call, answer] {
            const qsizetype colon = answer.indexOf(QLatin1Char(':'));
            bus_.send(answer == QLatin1String("ok")
                          ? call.createReply()
                          : call.createErrorReply(answer.left(colon),
                                                  colon < 0 ? QStringLiteral("as the test asked")
                                                            : answer.mid(colon + 1)));
        });
    }

private:
    QDBusConnection bus_;
    QFile& log_;
    QStringList answers_;
    int delayMs_;
    qsizetype calls_ = 0;
};

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: timedate_stand_in --address BUS --log FILE "
                         "[--answers ANSWER[,ANSWER...]] [--delay-ms MS]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QString address;
    QString logPath;
    QStringList answers{QStringLiteral("ok")};
    int delayMs = 0;
    const QStringList args = application.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--address")) {
            address = args[i + 1];
        } else if (args[i] == QLatin1String("--log")) {
            logPath = args[i + 1];
        } else if (args[i] == QLatin1String("--answers")) {
            answers = args[i + 1].split(QLatin1Char(','));
        } else if (args[i] == QLatin1String("--delay-ms")) {
            delayMs = args[i + 1].toInt();
        } else {
            Usage();
        }
    }
    if (address.isEmpty() || logPath.isEmpty() || args.size() % 2 == 0) {
        Usage();
    }
    QFile log(logPath);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        std::fprintf(stderr, "timedate_stand_in: cannot write %s\n", qPrintable(logPath));
        return 1;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("bus"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "timedate_stand_in: no bus at %s: %s\n", qPrintable(address),
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    TTimedateStandIn service(bus, log, answers, delayMs);
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/timedate1"), &service,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.timedate1"))) {
        std::fprintf(stderr, "timedate_stand_in: cannot serve: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    QTextStream(&log) << "serving\n";
    log.flush();
    return application.exec();
}

#include "TimedateStandIn.moc"
