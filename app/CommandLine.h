#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

// What the command line asks of the program: to start the window, or only
// to print something and end with an exit code.
struct TCommandLine {
    bool startWindow = true;
    int exitCode = 0;
    // Printed before the program ends: to the standard output, or to the
    // standard error after a mistake.
    QString text;
    bool toStandardError = false;
};

// Reads the whole command line, the program's name first, before anything of
// the application exists, so that --help and --version work without a
// display. The options Qt's application object takes for itself (-platform,
// -style, ...) are known here and left to it.
TCommandLine ReadCommandLine(const QStringList& arguments);

} // namespace quorvel
