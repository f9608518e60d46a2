// Paints the application icon, an LED-dot clock face, at every size the
// desktop asks for; run at build time so the pictures never go stale.
//
// Each size is written twice: as PNG for the icon theme, and as its bare
// pixels (premultiplied RGBA, a byte a channel, rows top down) for the
// program to carry: a window's icon is then ready without a picture decoder,
// which at start-up took longer than anything else the window does.
// The Windows program also carries an .ico of the sizes Explorer and the
// taskbar ask for, each entry a PNG as Windows has read them since Vista.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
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

void AppendLittleEndian(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFFu));
    }
}

// An ICONDIR of six bytes, a 16-byte entry per picture, then the pictures.
bool WriteIco(const QString& path, const std::initializer_list<int>& sizes) {
    QList<QByteArray> pngs;
    for (const int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!PaintIcon(size).save(&buffer, "PNG")) {
            return false;
        }
        pngs.append(png);
    }
    QByteArray ico;
    AppendLittleEndian(ico, 0, 2);
    AppendLittleEndian(ico, 1, 2);
    AppendLittleEndian(ico, static_cast<std::uint32_t>(pngs.size()), 2);
    auto offset = static_cast<std::uint32_t>(6 + 16 * pngs.size());
    int index = 0;
    for (const int size : sizes) {
        const QByteArray& png = pngs[index++];
        // A width or height of 256 is written as 0.
        AppendLittleEndian(ico, static_cast<std::uint32_t>(size % 256), 1);
        AppendLittleEndian(ico, static_cast<std::uint32_t>(size % 256), 1);
        AppendLittleEndian(ico, 0, 2);  // no palette, reserved
        AppendLittleEndian(ico, 1, 2);  // planes
        AppendLittleEndian(ico, 32, 2); // bits a pixel
        AppendLittleEndian(ico, static_cast<std::uint32_t>(png.size()), 4);
        AppendLittleEndian(ico, offset, 4);
        offset += static_cast<std::uint32_t>(png.size());
    }
    for (const QByteArray& png : pngs) {
        ico.append(png);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(ico) == ico.size();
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
    const QString ico = QStringLiteral("%1/quorvel.ico").arg(folder);
    if (!WriteIco(ico, {256, 64, 48, 32, 24, 16})) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(ico));
        return 1;
    }
    return 0;
}
