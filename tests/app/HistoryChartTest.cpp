/*
 * Checks that THistoryChart draws measurements, their bound bars, clock settings, steps and the
 * drift line where its own PointOf mapping says they belong. HoursAgo and Measured build history
 * entries relative to one fixed "now", and Scattered combines them into a small history. Paint
 * renders the chart at a chosen device pixel ratio, and TPicture reads pixels back by logical
 * point. Each test sizes the chart to 400 by 240 and calls SetHistory before it asks for PlotArea
 * or PointOf, or paints. Pixels are compared against the palette's colours and the chart's colour
 * constants.
 */
#include "app/HistoryChart.h"
#include "app/StyleManager.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

namespace quorvel {
namespace {

const std::string kBoot = "6e1f7a52-0c1d-4c3b-9a8e-2b7d5f4e3a21";
constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kNowUtcMs = 46'374 * 24 * kHourMs;
// The tick origin lies 100 hours before now, so every moment's tick count equals 100 hours minus
// its age.
constexpr std::int64_t kWallLessTickMs = kNowUtcMs - 100 * kHourMs;

THistoryMoment HoursAgo(double hours) {
    const auto utcMs = kNowUtcMs - static_cast<std::int64_t>(hours * kHourMs);
    // For example, HoursAgo(12) gives a tick value of 88 hours, which is 316,800,000 ms, on the
    // one boot identity shared by all moments.
    return {utcMs, utcMs - kWallLessTickMs, kBoot};
}

THistoryMeasurement Measured(double hoursAgo, std::int64_t offsetUs, std::int64_t boundUs) {
    return {HoursAgo(hoursAgo), "europe.pool.test", offsetUs, boundUs, false};
}

// Three measurements that tell no drift, a setting and a step between them.
TClockHistory Scattered() {
    TClockHistory history;
    history.measurements = {Measured(20, 2'000, 500), Measured(12, -1'000, 1'500),
                            Measured(4, 400, 200)};
    // The entry by Quorvel at 16 hours ago is the setting checked below, and the one by anyone at
    // 8 hours ago is the step.
    history.steps = {{HoursAgo(16), THistoryStep::TBy::Quorvel, 2'000},
                     {HoursAgo(8), THistoryStep::TBy::Anyone, -90'000}};
    return history;
}

struct TPicture {
    QImage image;
    qreal ratio;
    // Whether a device pixel within one of the logical point has the colour.
    bool HasNear(QPointF at, const QColor& colour, int reach = 1) const {
        const QPoint centre(static_cast<int>(std::floor(at.x() * ratio)),
                            static_cast<int>(std::floor(at.y() * ratio)));
        for (int dy = -reach; dy <= reach; ++dy) {
            for (int dx = -reach; dx <= reach; ++dx) {
                const QPoint p = centre + QPoint(dx, dy);
                if (image.rect().contains(p) && image.pixelColor(p) == colour) {
                    return true;
                }
            }
        }
        return false;
    }
    QColor At(QPointF at) const {
        return image.pixelColor(static_cast<int>(std::floor(at.x() * ratio)),
                                static_cast<int>(std::floor(at.y() * ratio)));
    }
};

TPicture Paint(THistoryChart& chart, qreal ratio) {
    // The chart is filled black first, so any pixel the chart leaves unpainted differs from the
    // plot's base colour.
    QImage image(chart.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    chart.render(&image);
    // Converting to RGB32 makes pixelColor return opaque colours that can be compared with ==
    // against the palette's.
    return {image.convertToFormat(QImage::Format_RGB32), ratio};
}

} // namespace

class HistoryChartTest : public QObject {
    Q_OBJECT

private slots:
    // The expected base colour below depends on this style having been set.
    void initTestCase() { QVERIFY(TStyleManager::TrySetStyle(QStringLiteral("Obsidian"), false)); }

    void pointsBarsAndMarksLieWhereTheHistorySays_data() {
        QTest::addColumn<qreal>("ratio");
        // The fractional ratio of 1.5 tests the flooring from logical points to device pixels.
        QTest::newRow("1") << qreal(1);
        QTest::newRow("1.5") << qreal(1.5);
        QTest::newRow("2") << qreal(2);
    }

    void pointsBarsAndMarksLieWhereTheHistorySays() {
        QFETCH(qreal, ratio);
        THistoryChart chart;
        chart.resize(400, 240);
        const TClockHistory history = Scattered();
        chart.SetHistory(history, kNowUtcMs);
        // The largest offset with its bound, 2.5 ms, with room over it.
        QCOMPARE(chart.FullScaleUs(), 5'000.0);
        const TPicture picture = Paint(chart, ratio);
        const QPalette colours = chart.palette();
        const QColor base = colours.color(QPalette::Base);
        QCOMPARE(base, QColor(0x3a, 0x3a, 0x3a));
        const QColor point = colours.color(QPalette::Highlight);
        const QColor bar = colours.color(QPalette::Text);
        const QRectF plot = chart.PlotArea();

        for (const THistoryMeasurement& m : history.measurements) {
            const QPointF at = chart.PointOf(m.at.utcMs, static_cast<double>(m.offsetUs));
            // The point's own pixel must match the highlight colour exactly.
            QVERIFY(plot.contains(at));
            QCOMPARE(picture.At(at), point);
            // The bar reaches the bound either way, and no further.
            const double offset = static_cast<double>(m.offsetUs);
            const double bound = static_cast<double>(m.boundUs);
            for (const double sign : {1.0, -1.0}) {
                const QPointF end = chart.PointOf(m.at.utcMs, offset + sign * bound);
                // For the first measurement, 2000 ± 500 µs, the bar ends are sought at 2500 and
                // 1500 µs, within one device pixel.
                QVERIFY2(picture.HasNear(end, bar), qPrintable(QString::number(m.offsetUs)));
                // Points 400 µs past each end, such as 2900 and 1100 µs for the first measurement,
                // must not carry the bar colour even at their exact pixel.
                const QPointF beyond = chart.PointOf(m.at.utcMs, offset + sign * (bound + 400));
                QVERIFY(!picture.HasNear(beyond, bar, 0));
            }
        }
        // A measurement 12 hours ago lies halfway across a day.
        QCOMPARE(chart.PointOf(HoursAgo(12).utcMs, 0).x(), plot.center().x());
        // Up is the server ahead.
        QVERIFY(chart.PointOf(0, 2'000).y() < plot.center().y());

        const qreal settingX = chart.PointOf(HoursAgo(16).utcMs, 0).x();
        const qreal stepX = chart.PointOf(HoursAgo(8).utcMs, 0).x();
        int settingRows = 0;
        int stepRows = 0;
        // The scan runs along each logical row, keeping 2 points clear of the plot's top and
        // bottom edges.
        for (qreal y = plot.top() + 2; y < plot.bottom() - 2; y += 1) {
            settingRows += picture.HasNear({settingX, y}, THistoryChart::kSettingColour, 0) ? 1 : 0;
            stepRows += picture.HasNear({stepX, y}, THistoryChart::kStepColour, 0) ? 1 : 0;
        }
        // A setting's mark is a whole line; a step's is dashed.
        QVERIFY(settingRows > plot.height() * 0.9);
        QVERIFY(stepRows > plot.height() * 0.4);
        QVERIFY(stepRows < plot.height() * 0.9);
        // Where nothing happened there is nothing but the plot's ground.
        QCOMPARE(picture.At(chart.PointOf(HoursAgo(22).utcMs, 3'000)), base);
    }

    void theDriftIsALineThroughItsMeasurementsSinceTheLastStep() {
        THistoryChart chart;
        chart.resize(400, 240);
        TClockHistory history;
        // A clock losing 20 ppm: 72 ms an hour, the offset growing.
        for (int hoursAgo = 22; hoursAgo >= 2; hoursAgo -= 4) {
            history.measurements.push_back(
                Measured(hoursAgo, 50'000 + (22 - hoursAgo) * 72'000, 2'000));
        }
        chart.SetHistory(history, kNowUtcMs);
        const TPicture picture = Paint(chart, 1);
        const QRectF plot = chart.PlotArea();
        // Halfway between two measurements, the line is where the rate puts it.
        for (const double hoursAgo : {20.0, 8.0}) {
            const double offsetUs = 50'000 + (22 - hoursAgo) * 72'000;
            const QPointF expected = chart.PointOf(HoursAgo(hoursAgo).utcMs, offsetUs);
            QVERIFY(plot.contains(expected));
            int nearestRow = -1;
            int nearestDistance = 1 << 20;
            const int x = static_cast<int>(expected.x());
            for (int y = static_cast<int>(plot.top()); y < static_cast<int>(plot.bottom()); ++y) {
                const QColor c = picture.image.pixelColor(x, y);
                // Anti-aliasing blends the line's pixels, so the row whose colour is nearest to
                // the drift colour is taken. Nearness is the summed per-channel difference, and it
                // must stay under 120.
                const int distance = std::abs(c.red() - THistoryChart::kDriftColour.red()) +
                                     std::abs(c.green() - THistoryChart::kDriftColour.green()) +
                                     std::abs(c.blue() - THistoryChart::kDriftColour.blue());
                if (distance < nearestDistance) {
                    nearestDistance = distance;
                    nearestRow = y;
                }
            }
            QVERIFY(nearestDistance < 120);
            QVERIFY(std::abs(nearestRow - expected.y()) <= 2);
        }
        // Without a drift to tell, no line.
        history.measurements.resize(2);
        chart.SetHistory(history, kNowUtcMs);
        const TPicture few = Paint(chart, 1);
        const QPointF between = chart.PointOf(HoursAgo(20).utcMs, 50'000 + 2 * 72'000);
        // The search looks within two pixels of where the line passed before.
        QVERIFY(!few.HasNear(between, THistoryChart::kDriftColour, 2));
    }

    void aLongerSpanMovesTheSamePointRight() {
        THistoryChart chart;
        chart.resize(400, 240);
        chart.SetHistory(Scattered(), kNowUtcMs);
        const QRectF plot = chart.PlotArea();
        const auto xOf = [&] { return chart.PointOf(HoursAgo(12).utcMs, 0).x(); };
        // Now sits at the plot's right edge, and the left edge is one span earlier, so 12 hours
        // back in a day-long span lands at the middle.
        QCOMPARE(xOf(), plot.left() + plot.width() / 2);
        chart.SetSpan(TChartSpan::Week);
        // SetSpan rescales the x axis without another SetHistory; 12 hours in a 168-hour week lies
        // 1/14 of the width left of the right edge.
        QCOMPARE(xOf(), plot.left() + plot.width() * (1 - 12.0 / (7 * 24)));
        const TPicture week = Paint(chart, 1);
        QCOMPARE(week.At(chart.PointOf(HoursAgo(12).utcMs, -1'000)),
                 chart.palette().color(QPalette::Highlight));
        chart.SetSpan(TChartSpan::Month);
        QCOMPARE(xOf(), plot.left() + plot.width() * (1 - 12.0 / (30 * 24)));
    }
};

} // namespace quorvel

int main(int argc, char* argv[]) {
    // Rendering widgets requires a QApplication to exist before the test object runs.
    QApplication application(argc, argv);
    quorvel::HistoryChartTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HistoryChartTest.moc"
