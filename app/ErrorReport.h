#pragma once

#include <QPointer>
#include <QString>

#include <exception>

class QMessageBox;
class QWidget;

namespace quorvel {

// The application's report of an error that escaped a handler: a modal box
// with the error's message. It never blocks the caller, so timer ticks go on
// behind the box; while a box is open, a further error updates its text.
class TErrorReport {
public:
    explicit TErrorReport(QString caption) : caption_(std::move(caption)) {}
    ~TErrorReport();
    TErrorReport(const TErrorReport&) = delete;
    TErrorReport& operator=(const TErrorReport&) = delete;

    void Report(const std::exception_ptr& error) noexcept;
    // An error that came as a value, in its words.
    void Report(const QString& message) noexcept;

    // Runs the handler and reports what escapes it; the one catch for handlers
    // that are not reached through the event loop.
    template <typename Handler> void Run(Handler&& handler) noexcept {
        try {
            handler();
        } catch (...) {
            Report(std::current_exception());
        }
    }

    // The innermost non-empty message of an error and of those it wraps.
    static QString MessageOf(const std::exception_ptr& error);
    // A full stop after a text whose last character has a code above that of ".".
    static QString WithFullStop(const QString& text);

    QMessageBox* OpenBox() const;

private:
    QString caption_;
    QPointer<QMessageBox> box_;
};

} // namespace quorvel
