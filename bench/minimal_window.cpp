// Seven labels set once a second in a fixed 447 x 485 window: what any Qt
// program showing seven clock texts costs at the least.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QTimer>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.setFixedSize(447, 485);
    QLabel* labels[7];
    for (int i = 0; i < 7; ++i) {
        labels[i] = new QLabel(&window);
        labels[i]->setGeometry(5, 22 + i * 62, 437, 30);
    }
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&labels] {
        const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        for (QLabel* label : labels) {
            label->setText(now);
        }
    });
    timer.start(1000);
    window.show();
    return application.exec();
}
