#include "app/DesktopShell.h"

#include <QDesktopServices>
#include <QUrl>

namespace quorvel {

void TDesktopShell::OpenUrl(const std::string& address) {
    // StrictMode: the address is a web page and nothing else is made of it.
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

} // namespace quorvel
