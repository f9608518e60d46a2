#pragma once

#include "platform/ClockKeeping.h"

#include <QString>
#include <QStringList>

#include <optional>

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
    // Asked to have the system's own time service keep the clock
    // synchronised, or to stop: done without a window, then the program
    // ends. A host left empty is the default zone's.
    std::optional<TKeepingRequest> keeping;
};

// Reads the whole command line, the program's name first, before anything of
// the application exists, so that --help and --version work without a
// display. The options Qt's application object takes for itself (-platform,
// -style, ...) are known here and left to it.
TCommandLine ReadCommandLine(const QStringList& arguments);

} // namespace quorvel
