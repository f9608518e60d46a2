/*
 * Paints the offset history as a plot of time across and offset up, inside margins kept for the
 * figures. SetHistory and SetSpan store their input, rescale the vertical axis to the measurements
 * inside the span and ask for a repaint. SetHistory also works out the drift once, so no paint
 * does. paintEvent draws the grid, step marks, drift line and measurements in that order, each
 * over the one before, with everything after the grid clipped to the plot. PointOf is the single
 * mapping from time and offset to pixels.
 */
#include "app/HistoryChart.h"

#include "datetime/TimeUnits.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorvel {
namespace {

// Room for the offsets' figures on the left and the span's under the plot.
constexpr qreal kLeftMargin = 64;
constexpr qreal kRightMargin = 12;
constexpr qreal kTopMargin = 12;
constexpr qreal kBottomMargin = 24;
constexpr qreal kPointRadius = 2.5;
constexpr qreal kBarCapHalfWidth = 3;
// A full scale no finer than a millisecond: below that, a loopback reply's
// own rounding would fill the plot.
constexpr double kSmallestFullScaleUs = 1'000;
// A tenth of room above the largest offset before rounding.
constexpr double kHeadroom = 1.1;

// 1, 2 or 5 times a power of ten, at least value.
double RoundUp(double value) {
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * power >= value) {
            return step * power;
        }
    }
    return 10 * power;
}

// Shows seconds from a million microseconds up and milliseconds below, to three significant
// figures: 2000 gives "2 ms" and 2,000,000 gives "2 s".
QString OffsetFigure(double us) {
    if (std::fabs(us) >= 1e6) {
        return QStringLiteral("%1 s").arg(us / 1e6, 0, 'g', 3);
    }
    return QStringLiteral("%1 ms").arg(us / 1e3, 0, 'g', 3);
}

// Labels the plot's left edge. Month leaves the switch and reaches the final return, as any other
// value would.
QString SpanFigure(TChartSpan span) {
    switch (span) {
    case TChartSpan::Day:
        return QStringLiteral("24 h ago");
    case TChartSpan::Week:
        return QStringLiteral("7 days ago");
    case TChartSpan::Month:
        break;
    }
    return QStringLiteral("30 days ago");
}

} // namespace

const QColor THistoryChart::kSettingColour(0x4c, 0xc0, 0x5a);
const QColor THistoryChart::kStepColour(0xe8, 0x5a, 0x3c);
const QColor THistoryChart::kDriftColour(0x5a, 0xb0, 0xff);

// A month reaches back as far as the history is kept.
std::int64_t SpanMs(TChartSpan span) {
    switch (span) {
    case TChartSpan::Day:
        return kMsPerDay;
    case TChartSpan::Week:
        return 7 * kMsPerDay;
    case TChartSpan::Month:
        break;
    }
    return kHistoryKeptMs;
}

THistoryChart::THistoryChart(QWidget* parent) : QWidget(parent) {
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setAccessibleName(QStringLiteral("Offset of the local clock over time"));
}

QSize THistoryChart::sizeHint() const {
    return {560, 280};
}

// nowUtcMs fixes the right edge until the next call, so the plot does not slide by itself as time
// passes.
void THistoryChart::SetHistory(TClockHistory history, std::int64_t nowUtcMs) {
    history_ = std::move(history);
    nowUtcMs_ = nowUtcMs;
    drift_ = DriftOf(history_);
    Rescale();
    update();
}

// The drift stays as it is. The scale is redone because the measurements inside the span change
// with it.
void THistoryChart::SetSpan(TChartSpan span) {
    span_ = span;
    Rescale();
    update();
}

// Takes the largest |offset| + bound among measurements in [now − span, now], both ends included.
// An offset of −900 µs with a bound of 300 gives 1200; with headroom that is 1320, rounded to a
// full scale of 2000 µs (±2 ms). An empty span gives 1000.
void THistoryChart::Rescale() {
    double largestUs = 0;
    const std::int64_t startMs = nowUtcMs_ - SpanMs(span_);
    for (const THistoryMeasurement& m : history_.measurements) {
        if (m.at.utcMs >= startMs && m.at.utcMs <= nowUtcMs_) {
            largestUs =
                std::max(largestUs, static_cast<double>(std::llabs(m.offsetUs) + m.boundUs));
        }
    }
    fullScaleUs_ = RoundUp(std::max(kSmallestFullScaleUs, largestUs * kHeadroom));
}

// Each side is held to at least one pixel, so a widget smaller than its margins still has a
// positive plot.
QRectF THistoryChart::PlotArea() const {
    return QRectF(kLeftMargin, kTopMargin, std::max<qreal>(1, width() - kLeftMargin - kRightMargin),
                  std::max<qreal>(1, height() - kTopMargin - kBottomMargin));
}

// Along the time axis, now − span lies at the left edge and now at the right, so a day's span puts
// 6 h ago three quarters across. Along the offset axis, zero lies at the middle and ±fullScaleUs_
// at the edges: +500 µs on a 2000 µs scale lies a quarter of the half-height above the middle.
QPointF THistoryChart::PointOf(std::int64_t utcMs, double offsetUs) const {
    const QRectF plot = PlotArea();
    const double spanMs = static_cast<double>(SpanMs(span_));
    const double fromStart = static_cast<double>(utcMs - (nowUtcMs_ - SpanMs(span_)));
    return {plot.left() + fromStart / spanMs * plot.width(),
            plot.center().y() - offsetUs / fullScaleUs_ * plot.height() / 2};
}

void THistoryChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Kept off so that one-pixel lines at rounded x land on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRectF plot = PlotArea();
    PaintGrid(painter, plot);
    // One pixel wider and taller, so the zero-width lines on the plot's right and bottom edges are
    // not clipped away.
    painter.setClipRect(plot.adjusted(0, 0, 1, 1));
    PaintMarks(painter, plot);
    PaintDrift(painter);
    PaintMeasurements(painter, plot);
}

void THistoryChart::PaintGrid(QPainter& painter, const QRectF& plot) const {
    const QPalette& colours = palette();
    painter.setPen(QPen(colours.color(QPalette::Mid), 0));
    painter.drawRect(plot);
    painter.setPen(QPen(colours.color(QPalette::Mid), 0, Qt::DashLine));
    painter.drawLine(QPointF(plot.left(), plot.center().y()),
                     QPointF(plot.right(), plot.center().y()));
    painter.setPen(colours.color(QPalette::Text));
    const qreal figureWidth = kLeftMargin - 6;
    const qreal lineHeight = painter.fontMetrics().height();
    const auto figureAt = [&](qreal y, const QString& text) {
        painter.drawText(QRectF(0, y - lineHeight / 2, figureWidth, lineHeight),
                         Qt::AlignRight | Qt::AlignVCenter, text);
    };
    figureAt(plot.top(), QStringLiteral("+") + OffsetFigure(fullScaleUs_));
    figureAt(plot.center().y(), QStringLiteral("0"));
    // A true minus sign, to match the plus at the top.
    figureAt(plot.bottom(), QStringLiteral("\u2212") + OffsetFigure(fullScaleUs_));
    const QRectF under(plot.left(), plot.bottom() + 4, plot.width(), lineHeight);
    painter.drawText(under, Qt::AlignLeft | Qt::AlignTop, SpanFigure(span_));
    painter.drawText(under, Qt::AlignRight | Qt::AlignTop, QStringLiteral("now"));
}

// Needs no span filter: a mark outside the span falls outside the clip.
void THistoryChart::PaintMarks(QPainter& painter, const QRectF& plot) const {
    for (const THistoryStep& step : history_.steps) {
        const qreal x = std::round(PointOf(step.at.utcMs, 0).x());
        const bool ours = step.by == THistoryStep::TBy::Quorvel;
        painter.setPen(
            QPen(ours ? kSettingColour : kStepColour, 0, ours ? Qt::SolidLine : Qt::DashLine));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
}

// A step in the same boot between the drift's two measurements breaks the run the drift was
// measured over, so the line starts at the latest such step. The line is skipped when the later
// measurement, matched by its exact time stamp, is no longer in the history.
void THistoryChart::PaintDrift(QPainter& painter) const {
    if (!drift_) {
        return;
    }
    // The line holds only since the clock was last stepped.
    std::int64_t fromUtcMs = drift_->from.utcMs;
    for (const THistoryStep& step : history_.steps) {
        if (step.at.SameBootAs(drift_->to) && step.at.tickMs > drift_->from.tickMs &&
            step.at.tickMs <= drift_->to.tickMs) {
            fromUtcMs = std::max(fromUtcMs, step.at.utcMs);
        }
    }
    const auto last =
        std::find_if(history_.measurements.rbegin(), history_.measurements.rend(),
                     [&](const THistoryMeasurement& m) { return m.at == drift_->to; });
    if (last == history_.measurements.rend()) {
        return;
    }
    // A clock that gains falls behind the server by that much each millisecond.
    const double fromOffsetUs =
        static_cast<double>(last->offsetUs) +
        drift_->ppm * 1e-3 * static_cast<double>(drift_->to.utcMs - fromUtcMs);
    // At 20 ppm over a day (86,400,000 ms) the start lies 1,728,000 µs above the last offset.
    // Antialiasing is on only for this slanted line, so the bars drawn after it stay sharp.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(kDriftColour, 1.5));
    painter.drawLine(PointOf(fromUtcMs, fromOffsetUs),
                     PointOf(drift_->to.utcMs, static_cast<double>(last->offsetUs)));
    painter.setRenderHint(QPainter::Antialiasing, false);
}

// Two passes: all bars first, then all points, so no bar covers a point.
void THistoryChart::PaintMeasurements(QPainter& painter, const QRectF& plot) const {
    const QPalette& colours = palette();
    const std::int64_t startMs = nowUtcMs_ - SpanMs(span_);
    painter.setPen(QPen(colours.color(QPalette::Text), 0));
    for (const THistoryMeasurement& m : history_.measurements) {
        if (m.at.utcMs < startMs || m.at.utcMs > nowUtcMs_) {
            continue;
        }
        const double offsetUs = static_cast<double>(m.offsetUs);
        const double boundUs = static_cast<double>(m.boundUs);
        const QPointF top = PointOf(m.at.utcMs, offsetUs + boundUs);
        const QPointF bottom = PointOf(m.at.utcMs, offsetUs - boundUs);
        const qreal x = std::round(top.x());
        painter.drawLine(QPointF(x, top.y()), QPointF(x, bottom.y()));
        for (const qreal y : {top.y(), bottom.y()}) {
            // A cap is drawn only where the bar's end lies inside the plot.
            if (y >= plot.top() && y <= plot.bottom()) {
                painter.drawLine(QPointF(x - kBarCapHalfWidth, y),
                                 QPointF(x + kBarCapHalfWidth, y));
            }
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours.color(QPalette::Highlight));
    for (const THistoryMeasurement& m : history_.measurements) {
        if (m.at.utcMs >= startMs && m.at.utcMs <= nowUtcMs_) {
            const QPointF at = PointOf(m.at.utcMs, static_cast<double>(m.offsetUs));
            painter.drawEllipse(QPointF(std::round(at.x()), at.y()), kPointRadius, kPointRadius);
        }
    }
}

} // namespace quorvel
