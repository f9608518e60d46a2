/*
 * Presents an LED readout to Qt's accessibility layer as static text. Its value and text are the
 * caption, and so is its name when the widget has none of its own. A factory, installed once,
 * builds the interface for widgets whose class name matches TRzLEDDisplay. When the caption
 * changes, NotifyLedDisplayTextChanged sends text and value events, and a name event too when the
 * name follows the caption.
 */
#include "led/LedDisplayAccessible.h"

#include "led/RzLEDDisplay.h"

#include <QAccessibleWidget>

namespace quorvel {
namespace {

class TLedDisplayAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TLedDisplayAccessible(TRzLEDDisplay* display)
        : QAccessibleWidget(display, QAccessible::StaticText) {}

    // Handing back this object as the text interface lets assistive technology read the caption
    // through the read-only text methods below.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return Caption();
        }
        // The caption stands in as the name only while none is set, which is the same condition
        // under which a NameChanged event is sent.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return Caption();
        }
        return QAccessibleWidget::text(kind);
    }

    // QAccessibleTextInterface: a read-only text without selection or caret.
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        // An endOffset of -1 means up to the end, since mid with -1 takes the rest. With "12:05",
        // offsets 1 to 3 give "2:".
        return Caption().mid(startOffset, endOffset < 0 ? -1 : endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Caption().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        return {};
    }

private:
    // This cast holds because the factory creates this interface only for TRzLEDDisplay widgets.
    const QString& Caption() const { return static_cast<TRzLEDDisplay*>(widget())->Caption(); }
};

QAccessibleInterface* CreateLedDisplayAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(TRzLEDDisplay::staticMetaObject.className())) {
        return new TLedDisplayAccessible(static_cast<TRzLEDDisplay*>(object));
    }
    // Returning null leaves every other class to other factories or Qt's default.
    return nullptr;
}

} // namespace

void InstallLedDisplayAccessibility() {
    // A function-local static is initialised only once, so constructing many readouts still
    // installs the factory just one time.
    static const bool installed = [] {
        QAccessible::installFactory(CreateLedDisplayAccessible);
        return true;
    }();
    (void)installed;
}

void NotifyLedDisplayTextChanged(QWidget* display, const QString& oldCaption) {
    // Nothing listens unless an assistive technology is running; stay light then.
    if (!QAccessible::isActive()) {
        return;
    }
    const QString& caption = static_cast<TRzLEDDisplay*>(display)->Caption();
    // The whole text is replaced: that is what AT-SPI hears as text-changed.
    QAccessibleTextUpdateEvent textChanged(display, 0, oldCaption, caption);
    QAccessible::updateAccessibility(&textChanged);
    QAccessibleValueChangeEvent valueChanged(display, caption);
    QAccessible::updateAccessibility(&valueChanged);
    // The name follows the caption only when the window gave the readout none.
    if (display->accessibleName().isEmpty()) {
        QAccessibleEvent nameChanged(display, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&nameChanged);
    }
}

} // namespace quorvel
