#include "app/QuorvelApplication.h"
#include "app/frmMain.h"
#include "platform/Platform.h"
#include "platform/StyleManager.h"

int main(int argc, char* argv[]) {
    quorvel::TQuorvelApplication application(argc, argv);
    quorvel::TStyleManager::TrySetStyle(QStringLiteral("Obsidian"));
    quorvel::TSystemPlatform platform;
    quorvel::TFormMain form(platform.Get(), application.ErrorReport(),
                            quorvel::BuildWindowSettings());
    form.show();
    return application.exec();
}
