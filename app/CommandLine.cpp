/*
 * Turns the program's arguments into a TCommandLine without any application object existing. Qt's
 * own options are registered hidden, so the parser accepts them and does nothing with them. The
 * keeping option's "=HOST" is cut off before parsing, and the help text is built from the parser's
 * with the program's name and the host form written in. The checks run in a fixed order (parse
 * error, help, version, positional arguments, the two clashing options, the host), and the first
 * that applies decides the result. With none of the program's own options set, the defaults start
 * the window.
 */
#include "app/CommandLine.h"

#include "app/QuorvelApplication.h"
#include "platform/ServerHostName.h"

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
// The flag options take nothing after them, so the argument that follows stays the parser's to
// read.
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Each option is hidden from the help, so the listing shows only the program's own four. Without
// them the parser would end at -style and the like with an unknown-option error.
void AddQtOptions(QCommandLineParser& parser) {
    const auto hidden = [](QCommandLineOption option) {
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        return option;
    };
    // A value option takes the next argument as its value. In "-style fusion" the word fusion is
    // therefore not left over as a positional argument, which would end the run with exit code 2.
    for (const char* name : kQtValueOptions) {
        parser.addOption(hidden(
            QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value"))));
    }
    for (const char* name : kQtFlagOptions) {
        parser.addOption(hidden(QCommandLineOption(QString::fromLatin1(name))));
    }
}

// Cuts the first argument at the last slash of either kind. "C:\bin\Quorvel.EXE" gives "Quorvel"
// (the ".exe" is matched in any case) and "/usr/bin/quorvel" gives "quorvel"; an empty list gives
// "quorvel".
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

// One spelling each, shared by the option definitions, the host scan and the help rewrite.
const QString kKeepOption = QStringLiteral("keep-synchronised");
const QString kStopOption = QStringLiteral("stop-keeping-synchronised");

// The keeping option takes its host only as "=HOST", which the parser has no
// form for: the host is taken off here, and the option is left to it.
struct TKeepingHost {
    QStringList arguments;
    // Unset when the option came bare; set, possibly to an empty string, when it came with "=".
    std::optional<QString> host;
};
// Scans from index 1, skipping the program's name, and stops at "--", after which every argument
// is positional. "--keep-synchronised=myhost" becomes "--keep-synchronised" with host "myhost",
// and likewise for one dash. When the option is repeated, the last host wins.
TKeepingHost TakeKeepingHost(QStringList arguments) {
    TKeepingHost taken;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString& argument = arguments[i];
        if (argument == QLatin1String("--")) {
            break;
        }
        for (const QLatin1String dashes : {QLatin1String("--"), QLatin1String("-")}) {
            const QString prefix = dashes + kKeepOption + u'=';
            if (argument.startsWith(prefix)) {
                taken.host = argument.mid(prefix.size());
                argument = dashes + kKeepOption;
                break;
            }
        }
    }
    taken.arguments = std::move(arguments);
    return taken;
}

// The parser lays out "--keep-synchronised" alone; its host form goes in
// the padding after it, which the longer stop option leaves wide enough.
QString WithKeepingHostForm(QString help) {
    // Swaps the bare name and the seven padding spaces after it for the seven-character longer
    // "[=HOST]" form, so the descriptions keep their column. If the padding were shorter, nothing
    // would match and the help would show the bare option.
    const QString alone = QStringLiteral("--") + kKeepOption;
    const QString withHost = alone + QStringLiteral("[=HOST]");
    const QString padded = alone + QString(withHost.size() - alone.size(), u' ');
    help.replace(padded, withHost);
    return help;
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
    // Under the single-dash mode, "-h" and "-help" both name this option.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("version")},
        QStringLiteral("Shows the program's name and version and ends."));
    // The option has no value name, so "--keep-synchronised myhost" leaves myhost as a positional
    // argument and ends with exit code 2.
    const QCommandLineOption keep(
        kKeepOption,
        QStringLiteral("Has the system's own time service keep the clock synchronised from now "
                       "on, from HOST where the system lets Quorvel choose the server (by "
                       "default the zone the window starts with); prints what came of it and "
                       "ends, with 0 only when the clock is kept synchronised. Opens no "
                       "window and needs no display."));
    const QCommandLineOption stop(
        kStopOption,
        QStringLiteral("Undoes --keep-synchronised: the system's time service stops keeping "
                       "the clock synchronised; prints what came of it and ends, with 0 only "
                       "when it has stopped."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(keep);
    parser.addOption(stop);
    AddQtOptions(parser);

    const QString program = ProgramName(arguments);
    // The parser's own first line names the program after the application
    // object, or not at all before there is one: it is written here instead.
    const QString helpText = WithKeepingHostForm(parser.helpText());
    // Everything before the parser's first newline is dropped and replaced by the line written
    // here.
    const QString usage = QStringLiteral("Usage: ") + program + QStringLiteral(" [options]") +
                          helpText.mid(helpText.indexOf(u'\n'));
    // Done before parse, which would otherwise reject "--keep-synchronised=HOST" as a value given
    // to an option that takes none.
    const TKeepingHost keepingHost = TakeKeepingHost(arguments);
    if (!parser.parse(keepingHost.arguments)) {
        return {.startWindow = false,
                .exitCode = 2,
                .text = program + QStringLiteral(": ") + parser.errorText() + u'\n' + usage,
                .toStandardError = true,
                .keeping = std::nullopt};
    }
    // Help is checked before version, so with both set, help wins; a parse error still wins over
    // both.
    if (parser.isSet(help)) {
        return {.startWindow = false,
                .exitCode = 0,
                .text = usage,
                .toStandardError = false,
                .keeping = std::nullopt};
    }
    if (parser.isSet(version)) {
        return {.startWindow = false,
                .exitCode = 0,
                .text = QString::fromUtf8(kApplicationTitle) + u'\n',
                .toStandardError = false,
                .keeping = std::nullopt};
    }
    // Includes every argument after "--".
    if (!parser.positionalArguments().isEmpty()) {
        return {.startWindow = false,
                .exitCode = 2,
                .text = program + QStringLiteral(": takes no arguments: ") +
                        parser.positionalArguments().join(u' ') + u'\n' + usage,
                .toStandardError = true,
                .keeping = std::nullopt};
    }
    // Gives each later mistake the same shape as a parse error: exit code 2, to the standard
    // error, and the usage after the message.
    const auto mistake = [&](const QString& what) {
        return TCommandLine{.startWindow = false,
                            .exitCode = 2,
                            .text = program + QStringLiteral(": ") + what + u'\n' + usage,
                            .toStandardError = true,
                            .keeping = std::nullopt};
    };
    if (parser.isSet(keep) && parser.isSet(stop)) {
        return mistake(QStringLiteral("--keep-synchronised and --stop-keeping-synchronised "
                                      "exclude each other"));
    }
    if (parser.isSet(keep)) {
        // Checked before anything is asked of the system, or handed to it.
        const QByteArray host = keepingHost.host.value_or(QString()).toUtf8();
        if (keepingHost.host && !IsPlainHostName(host.toStdString())) {
            return mistake(QStringLiteral("not a host name: \"%1\" (letters, digits, hyphens "
                                          "and dots, at most 253 characters)")
                               .arg(*keepingHost.host));
        }
        return {.startWindow = false,
                .exitCode = 0,
                .text = {},
                .toStandardError = false,
                .keeping = TKeepingRequest{.action = TKeepingRequest::TAction::Keep,
                                           .host = host.toStdString()}};
    }
    if (parser.isSet(stop)) {
        return {.startWindow = false,
                .exitCode = 0,
                .text = {},
                .toStandardError = false,
                .keeping = TKeepingRequest{.action = TKeepingRequest::TAction::Stop, .host = {}}};
    }
    // Only hidden Qt options, or none at all, were given: the defaults start the window with exit
    // code 0.
    return {};
}

} // namespace quorvel
