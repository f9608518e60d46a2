#include "app/SyncPermissionWait.h"

#include <QPushButton>
#include <QtTest>

#include <atomic>

namespace quorvel {
namespace {

// Waits, or not, as the test says.
struct TWaitingSetter final : IClockSetter {
    std::atomic<bool> waiting{false};
    TClockSetOutcome AdjustClock(std::int64_t) override { return {TClockSetResult::Set, {}}; }
    bool AwaitingPermission() const override { return waiting; }
};

} // namespace

class SyncPermissionWaitTest : public QObject {
    Q_OBJECT
private slots:
    void theButtonSaysSoWhileTheSystemAsks() {
        QPushButton button(QStringLiteral("Sync"));
        button.setToolTip(QStringLiteral("Sync system clock"));
        TWaitingSetter setter;
        QStringList logged;
        auto* wait = new TSyncPermissionWait(button, setter,
                                             [&logged](const QString& line) { logged << line; });
        wait->Update();
        QCOMPARE(button.toolTip(), QStringLiteral("Sync system clock"));
        setter.waiting = true;
        wait->Update();
        QCOMPARE(button.toolTip(), QStringLiteral("Waiting for permission…"));
        QCOMPARE(button.accessibleDescription(), QStringLiteral("Waiting for permission…"));
        // The answer comes: the button's own tip again; the report's words,
        // put there after the wait, stay.
        setter.waiting = false;
        wait->Update();
        QCOMPARE(button.toolTip(), QStringLiteral("Sync system clock"));
        QCOMPARE(button.accessibleDescription(), QString());
        setter.waiting = true;
        wait->Update();
        setter.waiting = false;
        wait->Update();
        button.setAccessibleDescription(QStringLiteral("Clock set"));
        wait->Update();
        QCOMPARE(button.accessibleDescription(), QStringLiteral("Clock set"));
        QCOMPARE(logged,
                 QStringList(2, QStringLiteral("sync: waiting for permission from the system")));
    }

    // Between refreshes: a followed setting shows the wait as it begins,
    // and the button's own tip again once its outcome is reported.
    void aFollowedSettingShowsTheWaitWithoutARefresh() {
        QPushButton button(QStringLiteral("Sync"));
        button.setToolTip(QStringLiteral("Sync system clock"));
        TWaitingSetter setter;
        auto* wait = new TSyncPermissionWait(button, setter, [](const QString&) {});
        wait->Follow();
        setter.waiting = true;
        QTRY_COMPARE(button.toolTip(), QStringLiteral("Waiting for permission…"));
        setter.waiting = false;
        QTRY_COMPARE(button.toolTip(), QStringLiteral("Sync system clock"));
        wait->Reported();
        // Followed no more: a later wait shows at the refresh alone.
        setter.waiting = true;
        QTest::qWait(300);
        QCOMPARE(button.toolTip(), QStringLiteral("Sync system clock"));
        wait->Update();
        QCOMPARE(button.toolTip(), QStringLiteral("Waiting for permission…"));
    }

    void aWindowClosedDuringTheWaitKeepsTheProgramForTheAnswer() {
        QPushButton button;
        TWaitingSetter setter;
        QStringList logged;
        auto* wait = new TSyncPermissionWait(button, setter,
                                             [&logged](const QString& line) { logged << line; });
        QGuiApplication::setQuitOnLastWindowClosed(true);
        // Nothing waits: the program ends with its window, as always.
        QVERIFY(!wait->HoldAfterClose());
        QVERIFY(QGuiApplication::quitOnLastWindowClosed());
        setter.waiting = true;
        QVERIFY(wait->HoldAfterClose());
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
        // A report while the setting still waits (another click's) ends nothing.
        wait->Reported();
        setter.waiting = false;
        // The program ends once the answer is told: the event loop quits.
        QEventLoop loop;
        QTimer::singleShot(0, wait, [wait] { wait->Reported(); });
        QTimer::singleShot(60'000, &loop, [&loop] { loop.exit(1); });
        QCOMPARE(loop.exec(), 0);
        QVERIFY(logged.isEmpty());
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }
};

} // namespace quorvel

QTEST_MAIN(quorvel::SyncPermissionWaitTest)
#include "SyncPermissionWaitTest.moc"
