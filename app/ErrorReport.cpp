#include "app/ErrorReport.h"

#include <QApplication>
#include <QMessageBox>

#include <stdexcept>

namespace quorvel {
namespace {

void CollectMessage(const std::exception_ptr& error, QString& innermost) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        if (!message.isEmpty()) {
            innermost = message;
        }
        // A wrapper raised outside any handler wraps nothing.
        const auto* wrapper = dynamic_cast<const std::nested_exception*>(&e);
        if (wrapper != nullptr && wrapper->nested_ptr() != nullptr) {
            CollectMessage(wrapper->nested_ptr(), innermost);
        }
    } catch (...) {
        // Something that is not an exception class says nothing of itself.
    }
}

} // namespace

TErrorReport::~TErrorReport() {
    delete box_.data();
}

QString TErrorReport::MessageOf(const std::exception_ptr& error) {
    QString innermost;
    CollectMessage(error, innermost);
    return innermost;
}

QString TErrorReport::WithFullStop(const QString& text) {
    if (!text.isEmpty() && text.back().unicode() > u'.') {
        return text + u'.';
    }
    return text;
}

QMessageBox* TErrorReport::OpenBox() const {
    return box_ && box_->isVisible() ? box_.data() : nullptr;
}

void TErrorReport::Report(const std::exception_ptr& error) noexcept {
    try {
        Report(MessageOf(error));
    } catch (...) {
        // The report itself has nowhere left to report to.
    }
}

void TErrorReport::Report(const QString& message) noexcept {
    try {
        const QString text = WithFullStop(message);
        if (QMessageBox* open = OpenBox()) {
            open->setText(text);
            return;
        }
        if (!box_) {
            box_ = new QMessageBox(QMessageBox::Critical, caption_, text, QMessageBox::Ok,
                                   QApplication::activeWindow());
            box_->setWindowModality(Qt::ApplicationModal);
        } else {
            box_->setText(text);
        }
        box_->show();
        box_->raise();
        box_->activateWindow();
    } catch (...) {
        // The report itself has nowhere left to report to.
    }
}

} // namespace quorvel
