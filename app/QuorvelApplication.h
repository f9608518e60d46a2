#pragma once

#include "app/ErrorReport.h"

#include <QApplication>

namespace quorvel {

inline constexpr const char* kApplicationTitle = "Quorvel 1.0";

// The application object: its title, and the error report that every handler
// reached through the event loop falls back on.
class TQuorvelApplication : public QApplication {
    Q_OBJECT
public:
    TQuorvelApplication(int& argc, char** argv);

    const QString& Title() const { return title_; }
    TErrorReport& ErrorReport() { return errorReport_; }

    // No exception crosses Qt's event loop: what escapes a handler is reported here.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    QString title_;
    TErrorReport errorReport_;
};

} // namespace quorvel
