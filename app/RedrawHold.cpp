#include "app/RedrawHold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <utility>

namespace quorvel {

TRedrawHold::TScope::TScope(TRedrawHold& hold, QWidget& window)
    : hold_(hold), window_(window), outer_(!std::exchange(hold.held_, true)) {}

TRedrawHold::TScope::~TScope() {
    if (!outer_) {
        return;
    }
    hold_.held_ = false;
    // Also when the scope ends by an error: the error's box must not open
    // over a window whose new texts were never painted.
    if (std::exchange(hold_.owed_, false)) {
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&window_, &request);
    }
}

bool TRedrawHold::Keeps(const QEvent& event) {
    // A repaint asked for at once reaches the window as this request, after
    // the control's area was marked for painting; the area stays marked.
    if (!held_ || event.type() != QEvent::UpdateRequest) {
        return false;
    }
    owed_ = true;
    return true;
}

} // namespace quorvel
