#include "app/QuorvelApplication.h"
#include "app/RunningMark.h"
#include "app/StyleManager.h"
#include "app/SystemPlatform.h"
#include "app/frmMain.h"

#include <memory>

int main(int argc, char* argv[]) {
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
