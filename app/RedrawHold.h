#pragma once

class QEvent;
class QWidget;

namespace quorvel {

// A window's redraw held for the length of a scope, as a window system's
// "redraw off" holds it. Each control still asks to be repainted at once;
// what they ask for is gathered and painted in one pass, with one flush to
// the screen, when the outermost scope ends. A refresh that changes several
// readouts a second then costs the display server one update, not one each,
// and its readouts turn over on the screen together.
class TRedrawHold {
public:
    class TScope {
    public:
        explicit TScope(TRedrawHold& hold, QWidget& window);
        ~TScope();
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        TRedrawHold& hold_;
        QWidget& window_;
        bool outer_;
    };

    // For the window's event(): true when the event was a repaint request
    // that the hold keeps for its end.
    bool Keeps(const QEvent& event);

private:
    bool held_ = false;
    bool owed_ = false;
};

} // namespace quorvel
