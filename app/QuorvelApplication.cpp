/*
 * Sets the application's names, version and icon, and catches every exception escaping an event's
 * delivery, handing it to the error report so that the event loop carries on.
 */
#include "app/QuorvelApplication.h"

#include "app/ApplicationIcon.h"

namespace quorvel {

TQuorvelApplication::TQuorvelApplication(int& argc, char** argv)
    : QApplication(argc, argv), title_(QString::fromUtf8(kApplicationTitle)), errorReport_(title_) {
    setApplicationName(QStringLiteral("quorvel"));
    setApplicationVersion(QStringLiteral("1.0"));
    setDesktopFileName(QStringLiteral("quorvel"));
    setWindowIcon(WindowIcon());
}

bool TQuorvelApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        errorReport_.Report(std::current_exception());
        // False tells Qt the event went unhandled; the loop then goes on to the next one.
        return false;
    }
}

} // namespace quorvel
