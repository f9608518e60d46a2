/*
 * Places a window's outer frame centred on a desktop rectangle.
 */
#include "app/WindowPlacement.h"

#include <algorithm>

namespace quorvel {

QPoint CentredWindowPosition(const QRect& desktop, const QSize& outerSize) {
    const int left = desktop.left() + desktop.width() / 2 - outerSize.width() / 2;
    const int top = desktop.top() + desktop.height() / 2 - outerSize.height() / 2;
    // E.g. 2000 wide on 1920 from 0: left -40, clamped to 0.
    return {std::max(left, desktop.left()), std::max(top, desktop.top())};
}

} // namespace quorvel
