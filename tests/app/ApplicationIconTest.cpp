/*
 * Tests ApplicationIcon and WindowIcon against the PNG pictures installed under QUORVEL_ICON_DIR.
 * The data rows cover each painted size exactly, a size between two pictures, one below the
 * smallest and one above the largest. Each case is compared pixel by pixel against the picture the
 * icon should draw from, scaled first where the sizes differ.
 */
#include "app/ApplicationIcon.h"

#include <QGuiApplication>
#include <QtTest>

namespace quorvel {

class ApplicationIconTest : public QObject {
    Q_OBJECT
private slots:
    void eachSizeComesFromItsPictureOrTheNextLarger_data() {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("got");
        QTest::addColumn<int>("picture");
        for (const int size : kApplicationIconSizes) {
            QTest::addRow("%d, painted", size) << size << size << size;
        }
        QTest::newRow("40, between 32 and 48") << 40 << 40 << 48;
        QTest::newRow("12, below the smallest") << 12 << 12 << 16;
        // QIcon::pixmap may return less than is asked but never more, so asking for 512 yields the
        // 256 picture as it is.
        QTest::newRow("512, above the largest") << 512 << 256 << 256;
    }
    void eachSizeComesFromItsPictureOrTheNextLarger() {
        QFETCH(int, asked);
        QFETCH(int, got);
        QFETCH(int, picture);
        const QIcon icon = ApplicationIcon({16, 24, 32, 48, 64, 72, 96, 128, 256});
        const QImage shown = icon.pixmap(QSize(asked, asked)).toImage();
        QCOMPARE(shown.size(), QSize(got, got));
        // The installed theme's picture: the window shows what the launcher does.
        QImage expected(QStringLiteral(QUORVEL_ICON_DIR "/quorvel-%1.png").arg(picture));
        QVERIFY(!expected.isNull());
        // Between sizes, the expected image is the next larger picture scaled down smoothly, which
        // can differ slightly from the icon's own scaling.
        if (picture != got) {
            expected = expected.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                           .scaled(got, got, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        // Compared premultiplied: a clear pixel has no colour to compare.
        const QImage a = shown.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage b = expected.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        int worst = 0;
        for (int y = 0; y < got; ++y) {
            for (int x = 0; x < got; ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                worst =
                    std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            }
        }
        // Exact sizes must match exactly, while scaled ones may differ by up to 8 in any channel;
        // the worst difference is printed on failure.
        QVERIFY2(worst <= (picture == got ? 0 : 8), qPrintable(QString::number(worst)));
    }

    void aDisabledIconIsGreyed() {
        const QIcon icon = ApplicationIcon({32});
        QVERIFY(icon.pixmap(32, QIcon::Disabled).toImage() != icon.pixmap(32).toImage());
        QCOMPARE(icon.pixmap(32, QIcon::Disabled).size(), QSize(32, 32));
    }

    void sizesBeyondTheOfferedOnesComeFromThePaintedPictures() {
        // As a window at twice the pixel density asks: the offered sizes twice over.
        const QIcon icon = ApplicationIcon({32, 16});
        // Only the offered sizes are listed, smallest first, whatever order they were given in;
        // larger ones still come from the painted pictures.
        QCOMPARE(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
        for (const int side : {64, 96, 128}) {
            QCOMPARE(icon.pixmap(QSize(side, side)).size(), QSize(side, side));
        }
        QCOMPARE(icon.pixmap(QSize(128, 128)).toImage().convertToFormat(QImage::Format_ARGB32),
                 QImage(QStringLiteral(QUORVEL_ICON_DIR "/quorvel-128.png"))
                     .convertToFormat(QImage::Format_ARGB32));
    }

    void windowsOffTheX11DisplayOfferEveryPaintedSize() {
        // The size count is expected only off the xcb platform, so the test fails at once if it is
        // run there.
        QVERIFY(QGuiApplication::platformName() != QLatin1String("xcb"));
        QCOMPARE(WindowIcon().availableSizes().size(), std::ssize(kApplicationIconSizes));
    }
};

} // namespace quorvel

QTEST_MAIN(quorvel::ApplicationIconTest)
#include "ApplicationIconTest.moc"
