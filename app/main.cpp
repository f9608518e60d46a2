#include "app/QuorvelApplication.h"
#include "app/StyleManager.h"
#include "app/SystemPlatform.h"
#include "app/frmMain.h"

int main(int argc, char* argv[]) {
    quorvel::TQuorvelApplication application(argc, argv);
    quorvel::TStyleManager::TrySetStyle(QStringLiteral("Obsidian"));
    quorvel::TSystemPlatform platform;
    quorvel::TFormMain form(platform.Get(), application.ErrorReport(),
                            quorvel::BuildWindowSettings());
    form.show();
    return application.exec();
}
