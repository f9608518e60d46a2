#include "tests/support/FakePlatform.h"

#include "tests/app/WindowTestSetup.h"

#include "app/QuorvelApplication.h"
#include "app/SyncPermissionWait.h"
#include "app/frmMain.h"
#include "sntp/KeepingReport.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolTip>
#include <QtTest>

#include <future>
#include <memory>

namespace quorvel {
namespace {

using test::TFakePlatform;

using test::App;

// The lines the window logs, while it lives.
class TLogLines {
public:
    TLogLines() {
        lines_ = &lines;
        previous_ = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& line) { *lines_ << line; });
    }
    ~TLogLines() {
        qInstallMessageHandler(previous_);
        lines_ = nullptr;
    }
    QStringList Starting(const QString& word) const {
        return lines.filter(QRegularExpression("^" + word));
    }
    QStringList lines;

private:
    static inline QStringList* lines_ = nullptr;
    QtMessageHandler previous_ = nullptr;
};

// What the window says of a request to keep the clock from the initial zone.
QString KeptText(const TKeepingOutcome& outcome) {
    TKeepingRequest request;
    request.host = "g.invalid";
    return QString::fromStdString(KeepingMessageText(TKeepingReport{request, outcome}));
}

QStringList Texts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        texts << action->text();
    }
    return texts;
}

} // namespace

class CommandMenuTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TFakePlatform> fake_;
    std::unique_ptr<TFormMain> form_;

    TFormMain& MakeForm() {
        fake_ = std::make_unique<TFakePlatform>();
        form_ = std::make_unique<TFormMain>(fake_->platform, App()->ErrorReport(),
                                            test::WindowTestSettings());
        form_->show();
        if (!QTest::qWaitForWindowExposed(form_.get())) {
            qFatal("the window was not shown");
        }
        return *form_;
    }
    QMenu& Menu() { return *form_->CommandMenu(); }
    QAction& Keep() { return *Menu().actions().at(0); }
    QAction& Stop() { return *Menu().actions().at(1); }
    // The menu that a context-menu request at the widget opens, then closed.
    bool OpensMenu(QWidget& at, QContextMenuEvent::Reason reason) {
        QContextMenuEvent request(reason, at.rect().center(), at.mapToGlobal(at.rect().center()));
        QApplication::sendEvent(&at, &request);
        const bool shown = QTest::qWaitFor([this] { return Menu().isVisible(); });
        Menu().hide();
        return shown;
    }

private slots:
    void cleanup() {
        form_.reset();
        if (QMessageBox* box = App()->ErrorReport().OpenBox()) {
            box->close();
        }
    }

    void theCommandsAreOnTheWindowAndTheSyncButtonWithAKeyboardPath() {
        TFormMain& form = MakeForm();
        QCOMPARE(Texts(Menu()), QStringList({"&Keep synchronised", "&Stop keeping synchronised",
                                             QString(), "Offset &history\u2026"}));
        // A right click on the window, on a control that has no menu of its
        // own, on the sync button; and the menu key, as the platform sends it.
        QVERIFY(OpensMenu(form, QContextMenuEvent::Mouse));
        QVERIFY(OpensMenu(*form.lbl3, QContextMenuEvent::Mouse));
        form.chk1->click();
        QVERIFY(OpensMenu(*form.btn1, QContextMenuEvent::Mouse));
        QVERIFY(OpensMenu(*form.chk1, QContextMenuEvent::Keyboard));
        // Shift+F10, at the control that has the focus.
        form.activateWindow();
        form.btn1->setFocus();
        QTest::keyClick(form.btn1, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(Menu().isVisible());
        QVERIFY(Menu().geometry().contains(form.btn1->mapToGlobal(form.btn1->rect().center())));
        QTest::keyClick(&Menu(), Qt::Key_Down);
        QTest::keyClick(&Menu(), Qt::Key_Return);
        QTRY_COMPARE(fake_->clockKeeping.Requests().size(), 1U);
        // Told once the system has answered; another command before then
        // would find this one's setting under way.
        QTRY_COMPARE(form.btn1->accessibleDescription(), KeptText({TKeepingResult::Done, {}, {}}));
        // Each command's own shortcut, wherever the focus is in the window.
        form.activateWindow();
        QTRY_VERIFY(form.isActiveWindow());
        form.chk1->setFocus();
        QTest::keyClick(form.chk1, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(fake_->clockKeeping.Requests().size(), 2U);
        // Kept from the zone the user sees selected.
        const std::vector<TKeepingRequest> requests = fake_->clockKeeping.Requests();
        QCOMPARE(requests[0].action, TKeepingRequest::TAction::Keep);
        QCOMPARE(requests[0].host, std::string("g.invalid"));
        QCOMPARE(requests[1].action, TKeepingRequest::TAction::Stop);
        QCOMPARE(requests[1].host, std::string());
    }

    void aScreenReaderFindsTheEntriesByNameAndWhatTheyDo() {
        TFormMain& form = MakeForm();
        Menu().popup(form.mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(Menu().isVisible());
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(&Menu());
        QVERIFY(menu != nullptr);
        QCOMPARE(menu->role(), QAccessible::PopupMenu);
        // The two commands, a separator and the history's picture.
        QCOMPARE(menu->childCount(), 4);
        QCOMPARE(menu->child(0)->text(QAccessible::Name), QString("Keep synchronised"));
        QCOMPARE(menu->child(1)->text(QAccessible::Name), QString("Stop keeping synchronised"));
        QCOMPARE(menu->child(3)->text(QAccessible::Name), QString("Offset history\u2026"));
        QCOMPARE(menu->child(0)->text(QAccessible::Accelerator), QString("Ctrl+K"));
        QVERIFY(!menu->child(0)->state().disabled);
        QVERIFY(Keep().toolTip().startsWith("Have the system's own time service keep"));
        QVERIFY(Stop().statusTip().startsWith("Stop the system's own time service keeping"));
        // The window tells where its commands are.
        QVERIFY(form.accessibleDescription().contains("context menu (Shift+F10)"));
        Menu().hide();
    }

    void whereTheSystemOffersNoKeepingTheEntriesAreDisabledWithWhy() {
        TFormMain& form = MakeForm();
        const std::string why = "No time service is installed: install systemd-timesyncd or chrony";
        fake_->clockKeeping.OfferAs({false, why});
        Menu().popup(form.mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(Menu().isVisible());
        for (QAction* action : {&Keep(), &Stop()}) {
            QVERIFY(!action->isEnabled());
            QCOMPARE(action->toolTip(), QString::fromStdString(why));
            QCOMPARE(action->statusTip(), QString::fromStdString(why));
        }
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(&Menu());
        QVERIFY(menu->child(0)->state().disabled);
        Menu().hide();
        form.activateWindow();
        QTRY_VERIFY(form.isActiveWindow());
        QTest::keyClick(&form, Qt::Key_K, Qt::ControlModifier);
        QTest::qWait(100);
        QVERIFY(fake_->clockKeeping.Requests().empty());
        // Offered again, at the next refresh: enabled, with their own tips.
        fake_->clockKeeping.OfferAs({true, {}});
        form.TimerTimer(nullptr);
        QVERIFY(Keep().isEnabled());
        QVERIFY(Keep().toolTip().startsWith("Have the system's own time service keep"));
        QTest::keyClick(&form, Qt::Key_K, Qt::ControlModifier);
        QTRY_COMPARE(fake_->clockKeeping.Requests().size(), 1U);
    }

    // The wait for the system's prompt, then the outcome, where the sync's are
    // told: at the button, in its description and in the log.
    void aCommandTellsItsWaitAndItsOutcomeAsTheSyncDoes() {
        TLogLines log;
        TFormMain& form = MakeForm();
        std::promise<void> answered;
        fake_->clockKeeping.WhileApplying([wait = answered.get_future().share()] { wait.wait(); });
        const TKeepingOutcome outcome{
            TKeepingResult::NotPermitted,
            {"org.freedesktop.DBus.Error.AccessDenied", "Permission denied"},
            std::nullopt};
        fake_->clockKeeping.AnswerWith(outcome);
        Keep().trigger();
        QTRY_COMPARE(form.btn1->toolTip(), TSyncPermissionWait::kWaitingText);
        QCOMPARE(form.btn1->accessibleDescription(), TSyncPermissionWait::kWaitingText);
        QCOMPARE(log.Starting("keep:"),
                 QStringList("keep: waiting for permission from the system"));
        // The system's mark is held meanwhile: a sync's setting would wait its turn.
        QVERIFY(fake_->settingMark.Held());
        answered.set_value();
        const QString message = KeptText(outcome);
        QTRY_COMPARE(form.btn1->accessibleDescription(), message);
        QCOMPARE(QToolTip::text(), message);
        QCOMPARE(form.btn1->toolTip(), QString("Sync system clock with internet clock"));
        QCOMPARE(log.Starting("keep:").last(), "keep: " + message);
        QVERIFY(!fake_->settingMark.Held());
    }

    // Another window of the user is setting the clock: the command asks the
    // system nothing, and says why.
    void aCommandWhileAnotherWindowSetsTheClockChangesNothing() {
        TLogLines log;
        MakeForm();
        test::TFakeSettingMark otherWindow = test::TFakeSettingMark::SameUser(fake_->settingMark);
        const TSettingMarkTaken held = otherWindow.Take();
        QCOMPARE(held.State(), TSettingMarkTaken::TState::Held);
        Keep().trigger();
        const QString message =
            KeptText({TKeepingResult::AnotherSettingUnderWay, {}, std::nullopt});
        QTRY_COMPARE(form_->btn1->accessibleDescription(), message);
        QVERIFY(fake_->clockKeeping.Requests().empty());
        QCOMPARE(log.Starting("keep:"), QStringList("keep: " + message));
    }
};

} // namespace quorvel

int main(int argc, char** argv) {
    quorvel::TQuorvelApplication application(argc, argv);
    quorvel::CommandMenuTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "CommandMenuTest.moc"
