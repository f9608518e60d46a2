#pragma once

class QString;
class QWidget;

namespace quorvel {

// Screen readers read a readout as static text: its accessible name is the
// title that the window gives it, its text and value the caption it shows.
void InstallLedDisplayAccessibility();
// Tells assistive technologies that the caption changed from oldCaption, so
// that a screen reader can follow a live readout.
void NotifyLedDisplayTextChanged(QWidget* display, const QString& oldCaption);

} // namespace quorvel
