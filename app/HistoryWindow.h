#pragma once

#include "app/HistoryChart.h"

#include <QWidget>

class QComboBox;
class QLabel;

namespace quorvel {

// The history's own window: the picture, the span it covers, and the same
// words as the internet readout's hint. Made when opened and gone when
// closed, so that the main window costs nothing more while it is closed.
class THistoryWindow : public QWidget {
    Q_OBJECT
public:
    explicit THistoryWindow(QWidget* parent = nullptr);

    void Show(const TClockHistory& history, std::int64_t nowUtcMs, const QString& words);

    THistoryChart* Chart() const { return chart_; }
    QComboBox* SpanChoice() const { return spanChoice_; }
    QLabel* Words() const { return words_; }

private:
    QComboBox* spanChoice_;
    QLabel* words_;
    THistoryChart* chart_;
};

} // namespace quorvel
