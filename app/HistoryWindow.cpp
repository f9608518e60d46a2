/*
 * A top-level window holding a span chooser, a line of words and the chart, deleted when it is
 * closed. The chooser's items carry a TChartSpan as int data, and a new choice goes straight to
 * the chart. Show hands over a fresh history and the words.
 */
#include "app/HistoryWindow.h"

#include "app/QuorvelApplication.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvel {

// A window of its own, though still owned by its parent.
THistoryWindow::THistoryWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QString::fromUtf8(kApplicationTitle) + QStringLiteral(" \u2013 offset history"));
    setAttribute(Qt::WA_DeleteOnClose);

    // With the buddy set below, Alt+S moves the focus to the chooser.
    auto* spanLabel = new QLabel(QStringLiteral("&Span:"), this);
    spanChoice_ = new QComboBox(this);
    // The first item, Day, matches the chart's own starting span. Its selection happens before the
    // connection below exists, so no SetSpan call is needed at the start.
    spanChoice_->addItem(QStringLiteral("A day"), static_cast<int>(TChartSpan::Day));
    spanChoice_->addItem(QStringLiteral("A week"), static_cast<int>(TChartSpan::Week));
    spanChoice_->addItem(QStringLiteral("A month"), static_cast<int>(TChartSpan::Month));
    spanLabel->setBuddy(spanChoice_);
    words_ = new QLabel(this);
    // Plain text, so the words are never read as markup.
    words_->setTextFormat(Qt::PlainText);
    words_->setWordWrap(true);
    chart_ = new THistoryChart(this);
    // The chart can take the focus, so a screen reader reaches it and its description.
    chart_->setFocusPolicy(Qt::StrongFocus);

    auto* choiceRow = new QHBoxLayout;
    choiceRow->addWidget(spanLabel);
    choiceRow->addWidget(spanChoice_);
    choiceRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choiceRow);
    layout->addWidget(words_);
    layout->addWidget(chart_, 1);

    connect(spanChoice_, &QComboBox::currentIndexChanged, this, [this] {
        chart_->SetSpan(static_cast<TChartSpan>(spanChoice_->currentData().toInt()));
    });
}

void THistoryWindow::Show(const TClockHistory& history, std::int64_t nowUtcMs,
                          const QString& words) {
    chart_->SetHistory(history, nowUtcMs);
    // An empty text means there are too few measurements to tell the drift.
    const QString shown =
        words.isEmpty() ? QStringLiteral("Too few measurements yet to tell the drift.") : words;
    words_->setText(shown);
    // A screen reader finds in the picture what its eye finds there.
    chart_->setAccessibleDescription(shown);
}

} // namespace quorvel
