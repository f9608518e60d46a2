/*
 * Tests ReadCommandLine. It checks which arguments start the window, which print help or the
 * version and exit with 0, and which are mistakes that exit with 2 and write to standard error
 * along with the usage. Each row gives the arguments, the expected flags and a fragment the text
 * must contain. Separate tests check the keeping and stopping requests, and how the program's name
 * is taken from its path.
 */
#include "app/CommandLine.h"

#include <QtTest>

namespace quorvel {

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void readsTheCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("startWindow");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("toStandardError");
        QTest::addColumn<QString>("says");
        const auto row = [](const char* name, QStringList arguments, bool start, int code,
                            bool toError, const char* says) {
            // Each row's arguments get a program path in front, as a real argv has, so the rows
            // list only what follows it.
            arguments.prepend(QStringLiteral("/usr/bin/quorvel"));
            QTest::newRow(name) << arguments << start << code << toError << QString(says);
        };
        row("nothing", {}, true, 0, false, "");
        row("help", {"--help"}, false, 0, false, "Usage: quorvel [options]");
        // Only a fragment is checked: -h prints the same help, and that help lists --version.
        row("short help", {"-h"}, false, 0, false, "--version");
        row("version", {"--version"}, false, 0, false, "Quorvel 1.0\n");
        row("short version", {"-v"}, false, 0, false, "Quorvel 1.0\n");
        row("unknown option", {"--frobnicate"}, false, 2, true, "Unknown option 'frobnicate'");
        // A bare word is refused rather than taken as an argument; a host for keeping must follow
        // an equals sign, as the last row checks.
        row("a word", {"now"}, false, 2, true, "takes no arguments: now");
        // The elevated step's option is Windows' alone, and read before this.
        row("step option", {"--adjust-clock=5"}, false, 2, true, "Unknown option 'adjust-clock'");
        row("help among more", {"-style", "Fusion", "--help"}, false, 0, false, "Usage:");
        // Qt's application object takes these for itself.
        row("qt options", {"-platform", "offscreen", "-style", "Fusion", "-reverse"}, true, 0,
            false, "");
        // A Qt option with its value missing counts as a mistake here too, and gives exit code 2.
        row("qt option without its value", {"-platform"}, false, 2, true, "Missing value");
        row("help lists keeping", {"--help"}, false, 0, false, "--keep-synchronised[=HOST]");
        row("help lists stopping", {"--help"}, false, 0, false, "--stop-keeping-synchronised");
        // A host is checked before anything is asked of the system.
        row("keeping, a host with a command in it", {"--keep-synchronised=pool.ntp.org;reboot"},
            false, 2, true, "not a host name: \"pool.ntp.org;reboot\"");
        row("keeping, an empty host", {"--keep-synchronised="}, false, 2, true,
            "not a host name: \"\"");
        // Keeping and stopping on one command line is a mistake, rather than a choice where the
        // last one wins.
        row("keeping and stopping", {"--keep-synchronised", "--stop-keeping-synchronised"}, false,
            2, true, "exclude each other");
        row("keeping, a host as a word", {"--keep-synchronised", "pool.ntp.org"}, false, 2, true,
            "takes no arguments: pool.ntp.org");
    }

    void readsTheKeepingRequests_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QString>("host");
        QTest::newRow("keep") << QStringList{"--keep-synchronised"} << true << QString();
        QTest::newRow("keep from a host") << QStringList{"--keep-synchronised=0.pool.ntp.org"}
                                          << true << QString("0.pool.ntp.org");
        // A single dash is accepted as well, matching the way Qt writes its own options.
        QTest::newRow("one dash, as Qt's own")
            << QStringList{"-keep-synchronised=time.example"} << true << QString("time.example");
        QTest::newRow("stop") << QStringList{"--stop-keeping-synchronised"} << false << QString();
    }
    void readsTheKeepingRequests() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, keep);
        QFETCH(QString, host);
        arguments.prepend(QStringLiteral("quorvel"));
        const TCommandLine line = ReadCommandLine(arguments);
        // A keeping request is handled without the window, whichever of its two actions it asks
        // for.
        QVERIFY(!line.startWindow);
        QVERIFY(line.keeping.has_value());
        QCOMPARE(line.keeping->action,
                 keep ? TKeepingRequest::TAction::Keep : TKeepingRequest::TAction::Stop);
        QCOMPARE(QString::fromStdString(line.keeping->host), host);
    }
    void readsTheCommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, startWindow);
        QFETCH(int, exitCode);
        QFETCH(bool, toStandardError);
        QFETCH(QString, says);
        const TCommandLine line = ReadCommandLine(arguments);
        QCOMPARE(line.startWindow, startWindow);
        QCOMPARE(line.exitCode, exitCode);
        // When the window starts there is no text to check, so only the flags are compared.
        if (!startWindow) {
            QCOMPARE(line.toStandardError, toStandardError);
            QVERIFY2(line.text.contains(says), qPrintable(line.text));
        }
        if (exitCode != 0) {
            // A mistake shows the usage too.
            QVERIFY(line.text.contains(QLatin1String("Usage: quorvel [options]")));
        }
    }

    void theProgramsNameIsItsFilesWithoutTheFolderOrExe() {
        // A Windows path with an upper-case .EXE: the usage names the file alone, without its
        // extension, and keeps the file's own case.
        const TCommandLine line = ReadCommandLine(
            {QStringLiteral("C:\\Program Files\\Quorvel\\Quorvel.EXE"), QStringLiteral("--help")});
        QVERIFY(line.text.startsWith(QLatin1String("Usage: Quorvel [options]")));
    }
};

} // namespace quorvel

QTEST_MAIN(quorvel::CommandLineTest)
#include "CommandLineTest.moc"
