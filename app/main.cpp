#include "app/CommandLine.h"
#include "app/KeepingCommand.h"
#include "app/MainPanel.h"
#include "app/OneShotStep.h"
#include "app/QuorvelApplication.h"
#include "app/RunningMark.h"
#include "app/StyleManager.h"
#include "app/SystemPlatform.h"
#include "app/frmMain.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

int main(int argc, char* argv[]) {
    // Before anything of the window exists, nor anything it would hold.
    if (const std::optional<int> stepExitCode = quorvel::RunOneShotStep(argc, argv)) {
        return *stepExitCode;
    }
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    if (const quorvel::TCommandLine commandLine = quorvel::ReadCommandLine(arguments);
        commandLine.keeping) {
        const int exitCode = quorvel::RunKeepingCommand(
            argc, argv, *commandLine.keeping,
            quorvel::BuildWindowSettings().zoneHosts[quorvel::TMainPanel::kInitialZone]);
        // Everything of ours is gone by now. Qt's D-Bus thread may still be
        // handing out the last message of a closed connection when the
        // statics go, and then warns on the standard error about the types
        // unregistered under it: after the command's own words, a script
        // would take that for them.
        std::fflush(nullptr);
        std::_Exit(exitCode);
    } else if (!commandLine.startWindow) {
        std::fputs(commandLine.text.toLocal8Bit().constData(),
                   commandLine.toStandardError ? stderr : stdout);
        return commandLine.exitCode;
    }
    quorvel::TQuorvelApplication application(argc, argv);
    quorvel::TStyleManager::TrySetStyle(QStringLiteral("Obsidian"));
    // Shared with the internet clock's queries, which may still be waiting
    // for a name server when the window closes; nothing waits for them.
    const auto platform = std::make_shared<quorvel::TSystemPlatform>();
    // Only the window marks the program as running, for the installer.
    const quorvel::TRunningMark running;
    quorvel::TFormMain form(platform->Get(), application.ErrorReport(),
                            quorvel::BuildWindowSettings(), platform);
    form.show();
    return application.exec();
}
