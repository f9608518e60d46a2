#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace quorvel {

// Centres a window of that outer size on the desktop, the rectangle that spans
// every monitor: truncating halves, and never above or left of the desktop.
QPoint CentredWindowPosition(const QRect& desktop, const QSize& outerSize);

} // namespace quorvel
