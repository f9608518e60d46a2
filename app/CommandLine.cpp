#include "app/CommandLine.h"

#include "app/QuorvelApplication.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace quorvel {
namespace {

// Qt's own options, which QGuiApplication and QApplication read and remove;
// those that take a value, then those that do not.
const char* const kQtValueOptions[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "qmljsdebugger"};
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

void AddQtOptions(QCommandLineParser& parser) {
    const auto hidden = [](QCommandLineOption option) {
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        return option;
    };
    for (const char* name : kQtValueOptions) {
        parser.addOption(hidden(
            QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value"))));
    }
    for (const char* name : kQtFlagOptions) {
        parser.addOption(hidden(QCommandLineOption(QString::fromLatin1(name))));
    }
}

QString ProgramName(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        return QStringLiteral("quorvel");
    }
    QString name = arguments.front().section(u'/', -1).section(u'\\', -1);
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) {
        name.chop(4);
    }
    return name;
}

} // namespace

TCommandLine ReadCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows the processor times, the up time, the last start-up and the local "
                       "clock as LED readouts, and the time of an internet time server, from which "
                       "it can set the clock."));
    // Qt's own options are written with one dash, as Qt's documentation has them.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("version")},
        QStringLiteral("Shows the program's name and version and ends."));
    parser.addOption(help);
    parser.addOption(version);
    AddQtOptions(parser);

    const QString program = ProgramName(arguments);
    // The parser's own first line names the program after the application
    // object, or not at all before there is one: it is written here instead.
    const QString helpText = parser.helpText();
    const QString usage = QStringLiteral("Usage: ") + program + QStringLiteral(" [options]") +
                          helpText.mid(helpText.indexOf(u'\n'));
    if (!parser.parse(arguments)) {
        return {.startWindow = false,
                .exitCode = 2,
                .text = program + QStringLiteral(": ") + parser.errorText() + u'\n' + usage,
                .toStandardError = true};
    }
    if (parser.isSet(help)) {
        return {.startWindow = false, .exitCode = 0, .text = usage, .toStandardError = false};
    }
    if (parser.isSet(version)) {
        return {.startWindow = false,
                .exitCode = 0,
                .text = QString::fromUtf8(kApplicationTitle) + u'\n',
                .toStandardError = false};
    }
    if (!parser.positionalArguments().isEmpty()) {
        return {.startWindow = false,
                .exitCode = 2,
                .text = program + QStringLiteral(": takes no arguments: ") +
                        parser.positionalArguments().join(u' ') + u'\n' + usage,
                .toStandardError = true};
    }
    return {};
}

} // namespace quorvel
