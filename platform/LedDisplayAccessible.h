#pragma once

class QWidget;

namespace quorvel {

// Screen readers read a readout as static text: its accessible name is the
// title that the window gives it, its text and value the caption it shows.
void InstallLedDisplayAccessibility();
void NotifyLedDisplayTextChanged(QWidget* display);

} // namespace quorvel
