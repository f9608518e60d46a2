// Paints the application icon, an LED-dot clock face, at every size the
// desktop asks for; run at build time so the pictures never go stale.
//
// Each size is written twice: as PNG for the icon theme, and as its bare
// pixels (premultiplied RGBA, a byte a channel, rows top down) for the
// program to carry: a window's icon is then ready without a picture decoder,
// which at start-up took longer than anything else the window does.
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// Hands at ten past ten, the clock-maker's smile.
constexpr double kHourAngle = 305.0;
constexpr double kMinuteAngle = 60.0;

QPointF OnCircle(QPointF centre, double radius, double degreesFromTwelve) {
    const double a = (degreesFromTwelve - 90.0) * std::numbers::pi / 180.0;
    return centre + QPointF(std::cos(a) * radius, std::sin(a) * radius);
}

QImage PaintIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, size >= 32);
    const double s = size;
    const QPointF centre(s / 2.0, s / 2.0);
    const double face = s * 0.47;

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(83, 83, 83));
    p.drawEllipse(centre, face, face);
    p.setBrush(Qt::black);
    p.drawEllipse(centre, face * 0.9, face * 0.9);

    const QColor off(0, 51, 0);
    const QColor on(255, 255, 0);
    const double dot = std::max(1.0, s / 22.0);
    // Twelve hour marks; the quarters larger.
    for (int hour = 0; hour < 12; ++hour) {
        const double r = hour % 3 == 0 ? dot * 1.25 : dot * 0.8;
        p.setBrush(hour % 3 == 0 ? on : off.lighter(250));
        p.drawEllipse(OnCircle(centre, face * 0.74, hour * 30.0), r, r);
    }
    // Hands made of dots, as a dot-matrix readout would draw them.
    p.setBrush(on);
    const int minuteDots = size >= 48 ? 5 : 3;
    for (int i = 1; i <= minuteDots; ++i) {
        p.drawEllipse(OnCircle(centre, face * 0.58 * i / minuteDots, kMinuteAngle), dot * 0.8,
                      dot * 0.8);
    }
    const int hourDots = size >= 48 ? 3 : 2;
    for (int i = 1; i <= hourDots; ++i) {
        p.drawEllipse(OnCircle(centre, face * 0.38 * i / hourDots, kHourAngle), dot * 0.8,
                      dot * 0.8);
    }
    p.drawEllipse(centre, dot, dot);
    return image;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (const int size : {256, 128, 96, 72, 64, 48, 32, 24, 16}) {
        const QImage icon = PaintIcon(size);
        const QString png = QStringLiteral("%1/quorvel-%2.png").arg(folder).arg(size);
        if (!icon.save(png)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(png));
            return 1;
        }
        const QImage pixels = icon.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        QFile raw(QStringLiteral("%1/quorvel-%2.rgba").arg(folder).arg(size));
        const auto bytes = static_cast<qint64>(pixels.sizeInBytes());
        if (!raw.open(QIODevice::WriteOnly) ||
            raw.write(reinterpret_cast<const char*>(pixels.constBits()), bytes) != bytes) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(raw.fileName()));
            return 1;
        }
    }
    return 0;
}
