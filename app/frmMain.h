#pragma once

#include "app/ErrorReport.h"
#include "app/WindowSettings.h"
#include "datetime/DateTimeFormatSettings.h"
#include "platform/Platform.h"
#include "sntp/InternetClockSchedule.h"

#include <QWidget>

#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace quorvel {

class TErrorReport;
class TIdSNTP;
class TLinkLabel;
class TRzLEDDisplay;

// The one window: it owns every control, the timer and the time client, and
// wires them to the handlers. The handlers read the machine only through the
// platform they are given.
class TFormMain : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 447;
    static constexpr int kClientHeight = 485;

    TFormMain(TPlatform& platform, TErrorReport& errorReport, TWindowSettings settings,
              QWidget* parent = nullptr);
    ~TFormMain() override;

    // The components, by their designed names, in their designed order.
    QTimer* Timer;
    QLabel* LabelIdleTitle;
    QLabel* LabelKernelTitle;
    QLabel* LabelUserTitle;
    TRzLEDDisplay* rzldsply1;
    TRzLEDDisplay* rzldsply2;
    TRzLEDDisplay* rzldsply3;
    QLabel* lbl1;
    TRzLEDDisplay* rzldsply4;
    TRzLEDDisplay* rzldsply5;
    QLabel* lbl2;
    QLabel* lbl3;
    TRzLEDDisplay* rzldsply6;
    TIdSNTP* idsntp2;
    QFrame* pnl1;
    QCheckBox* chk1;
    QComboBox* cbb1;
    QLabel* lbl4;
    TRzLEDDisplay* rzldsply7;
    TLinkLabel* lbl5;
    QPushButton* btn1;

    std::string UpTime();
    // The timer's wait from a local clock reading to just after the next
    // turn of its second.
    static int MsToNextSecond(TDateTime now);

public slots:
    void TimerTimer(QObject* Sender);
    void FormCreate(QObject* Sender);
    void FormCloseQuery(QObject* Sender, bool& CanClose);
    void idsntp2Disconnected(QObject* Sender);
    void chk1Click(QObject* Sender);
    void btn1Click(QObject* Sender);
    void lbl5Click(QObject* Sender);
    void lbl5MouseEnter(QObject* Sender);
    void lbl5MouseLeave(QObject* Sender);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CreateControls();
    void ArmTimerForNextSecond();
    void InternetStep();
    QString DateTimeText(TDateTime value) const;

    // Every handler's errors end here, inside the handler's own frame: Qt's
    // libraries are not built to let an exception pass through them.
    template <typename Handler> auto Reported(Handler handler) {
        return [this, handler] { errorReport_.Run(handler); };
    }

    TPlatform& platform_;
    TErrorReport& errorReport_;
    TWindowSettings settings_;
    std::unique_ptr<TIdSNTP> sntpClient_;
    TInternetClockSchedule schedule_;
    TDateTimeFormatSettings formatSettings_;
    bool placed_ = false;
};

} // namespace quorvel
