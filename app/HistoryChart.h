#pragma once

#include "sntp/ClockDrift.h"
#include "sntp/ClockHistory.h"

#include <QWidget>

#include <cstdint>
#include <optional>

namespace quorvel {

// How far back the picture reaches.
enum class TChartSpan { Day, Week, Month };
std::int64_t SpanMs(TChartSpan span);

// The offset of the local clock over time, painted from the history alone:
// each measurement a point with its bound as an error bar, the settings by
// this program and the steps by anyone as marks across the plot, the drift
// as a line from its later measurement back to the last step or its earlier
// one. Up is the server ahead, the local clock slow.
class THistoryChart : public QWidget {
    Q_OBJECT
public:
    explicit THistoryChart(QWidget* parent = nullptr);

    void SetHistory(TClockHistory history, std::int64_t nowUtcMs);
    void SetSpan(TChartSpan span);
    TChartSpan Span() const { return span_; }

    // Where the plot lies, in the widget's own (logical) pixels.
    QRectF PlotArea() const;
    // The offset at the plot's top edge, and its negative at the bottom:
    // the largest offset in the span with its bound, on a round figure.
    double FullScaleUs() const { return fullScaleUs_; }
    QPointF PointOf(std::int64_t utcMs, double offsetUs) const;

    // The marks' colours, beside the palette's for the rest.
    static const QColor kSettingColour;
    static const QColor kStepColour;
    static const QColor kDriftColour;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Rescale();
    void PaintGrid(QPainter& painter, const QRectF& plot) const;
    void PaintMarks(QPainter& painter, const QRectF& plot) const;
    void PaintDrift(QPainter& painter) const;
    void PaintMeasurements(QPainter& painter, const QRectF& plot) const;

    TClockHistory history_;
    std::optional<TClockDrift> drift_;
    std::int64_t nowUtcMs_ = 0;
    TChartSpan span_ = TChartSpan::Day;
    double fullScaleUs_ = 1'000;
};

} // namespace quorvel
