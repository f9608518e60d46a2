#include "app/QuorvelApplication.h"

#include <QIcon>

namespace quorvel {

TQuorvelApplication::TQuorvelApplication(int& argc, char** argv)
    : QApplication(argc, argv), title_(QString::fromUtf8(kApplicationTitle)), errorReport_(title_) {
    setApplicationName(QStringLiteral("quorvel"));
    setApplicationVersion(QStringLiteral("1.0"));
    setDesktopFileName(QStringLiteral("quorvel"));
    QIcon icon;
    for (const int size : {256, 128, 96, 72, 64, 48, 32, 24, 16}) {
        icon.addFile(QStringLiteral(":/icons/quorvel-%1.png").arg(size), QSize(size, size));
    }
    setWindowIcon(icon);
}

bool TQuorvelApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        errorReport_.Report(std::current_exception());
        return false;
    }
}

} // namespace quorvel
