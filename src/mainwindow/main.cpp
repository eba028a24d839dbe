// The program entry: the main window, then the dialogs that live until the
// program ends, then the message loop.
//
// Environment for checks of the window: MP_SCREENSHOT=<file.png> grabs the main
// window into that file shortly after the first show and ends the program (exit
// code 0; 1 with a message on standard error when the file cannot be written or
// the page is refused); MP_SCREENSHOT_PAGE=<tab sheet name> makes that page the
// active one first (a page the window does not have, or hides under the station
// settings, is refused); MP_SCREENSHOT_CLICK=<names> (comma-separated) then clicks
// those buttons or menu items in turn (a button of a modal dialog a click opened
// first), activates the key chord of an entry "key:<sequence>", right-clicks the
// control of an entry "right:<name>" or waits the time of an entry "wait:<ms>";
// when a click opens a modal dialog, the dialog is grabbed instead of the main
// window; MP_SCREENSHOT_DELAY_MS grabs later than the default 500 ms (to see a
// run). Message boxes are then not shown: they are written to standard error
// and answered OK. Without a display (the offscreen platform) every message box
// goes to standard error and is answered with its default button, so an
// automatic run ("/s <name>.ini") never waits on a box.
//
// Exit codes: 0 after a normal close, 1 when the program ends because of an error
// (a configuration named on the command line that Config lacks, pretest libraries
// that cannot be loaded or bound, a refused screenshot); after an automatic run
// ("/s <name>.ini") 0 when every port of the run passed, 2 when a port failed or
// no port ran; 1 when an automatic run is not started because the station
// description (Station.txt, MP_STATION_FILE) was refused.
//
// Arguments the command line does not know are named on standard error; so is,
// without a screen, a start that waits for an operator (no "/s", no screenshot).
#include <QAbstractButton>
#include <QAction>
#include <QMouseEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>

#include "info/device_info_dialogs.h"
#include "mainwindow/dialogs/about_dialog.h"
#include "mainwindow/dialogs/light_switch_dialogs.h"
#include "mainwindow/dialogs/password_dialog.h"
#include "mainwindow/dialogs/report_windows.h"
#include "mainwindow/dialogs/settings_dialogs.h"
#include "mainwindow/dialogs/msg_box.h"
#include "mainwindow/dialogs/operator_dialogs.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/main_form.h"
#include "config/config_list.h"
#include "platform/device_io.h"
#include "platform/messages.h"
#include "production/port_worker.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kScreenshotDelayMs = 500;

bool ScreenshotMode() { return !qEnvironmentVariable("MP_SCREENSHOT").isEmpty(); }

// The answer of a box's default button: the button set is flags & 0xF (0 OK,
// 1 OK/Cancel, 3 Yes/No/Cancel, 4 Yes/No, 5 Retry/Cancel), the default button
// (flags >> 8) & 0xF (0 the first).
int DefaultAnswer(int flags) {
    static const int kAnswers[6][3] = {{1, 1, 1}, {1, 2, 2}, {1, 1, 1}, {1, 7, 2}, {1, 7, 7}, {1, 2, 2}};
    const int set = flags & 0xF;
    const int button = (flags >> 8) & 0xF;
    if (set > 5 || button > 2) return 1;
    return kAnswers[set][button];
}

void AnswerMessagesUnattended() {
    plat::SetDefaultMessagePresenter([](const QString& caption, const QString& text, int flags) {
        std::fprintf(stderr, "[%s] %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        return DefaultAnswer(flags);
    });
}

// No screen to show a box on: the offscreen platform, or no display at all.
bool WithoutDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

constexpr int kExitError = 1;
constexpr const char* kCommandLineForm = "/s <name>.ini [/noClose], the name a file of Config";

// The names of the tab sheets the window shows now, in tab order.
QStringList ShownPages(const TMainForm& form) {
    QStringList names;
    const QTabWidget* pages = form.PageControl();
    for (int i = 0; pages && i < pages->count(); ++i)
        if (pages->isTabVisible(i)) names << pages->widget(i)->objectName();
    return names;
}

void EndScreenshot(TMainForm& form, int code) {
    form.close();
    QCoreApplication::exit(code);
}

// One entry of MP_SCREENSHOT_CLICK: a button (of the modal dialog shown now, else
// of the window) or a menu item by name, "key:<sequence>" for a key chord,
// "right:<name>" for a right click on a control.
void ClickEntry(TMainForm& form, const QString& name) {
    QWidget* modal = QApplication::activeModalWidget();
    if (name.startsWith(QLatin1String("key:"))) {
        const QKeySequence key(name.mid(4));
        for (QShortcut* s : form.findChildren<QShortcut*>())
            if (s->key() == key) emit s->activated();
    } else if (name.startsWith(QLatin1String("right:"))) {
        if (auto* w = form.findChild<QWidget*>(name.mid(6))) {
            const QPointF at(w->width() / 2.0, w->height() / 2.0);
            QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(w, &press);
        }
    } else if (auto* b = modal ? modal->findChild<QAbstractButton*>(name) : nullptr) {
        b->click();
    } else if (auto* fb = form.findChild<QAbstractButton*>(name)) {
        fb->click();
    } else if (auto* a = form.findChild<QAction*>(name)) {
        a->trigger();
    }
}

// Runs the entries one after the other from the event loop, then `done` after
// the grab delay: the next entry is queued before an entry runs, so an entry
// that opens a modal dialog does not hold up the ones after it (they reach that
// dialog's controls). "wait:<ms>" lets that much time pass before the next entry.
void ClickInTurn(TMainForm& form, QStringList entries, const std::function<void()>& done) {
    if (entries.isEmpty()) {
        QTimer::singleShot(kScreenshotDelayMs, &form, done);
        return;
    }
    const QString name = entries.takeFirst();
    const bool wait = name.startsWith(QLatin1String("wait:"));
    const int waitMs = wait ? std::clamp(name.mid(5).toInt(), 0, 600000) : 0;
    QTimer::singleShot(waitMs, &form, [&form, entries, done] { ClickInTurn(form, entries, done); });
    if (!wait) ClickEntry(form, name);
}

void ArmScreenshot(TMainForm& form) {
    const QString path = qEnvironmentVariable("MP_SCREENSHOT");
    if (path.isEmpty()) return;
    const QString pageName = qEnvironmentVariable("MP_SCREENSHOT_PAGE");
    const QStringList clicks = qEnvironmentVariable("MP_SCREENSHOT_CLICK").split(QLatin1Char(','), Qt::SkipEmptyParts);
    const int delayMs = qEnvironmentVariableIsSet("MP_SCREENSHOT_DELAY_MS")
                            ? qEnvironmentVariableIntValue("MP_SCREENSHOT_DELAY_MS")
                            : kScreenshotDelayMs;
    QTimer::singleShot(delayMs, &form, [&form, path, pageName, clicks] {
        if (!pageName.isEmpty()) {
            const QStringList shown = ShownPages(form);
            if (!shown.contains(pageName)) {
                const QWidget* sheet = form.findChild<QWidget*>(pageName);
                const bool known = sheet && form.PageControl() && form.PageControl()->indexOf(sheet) >= 0;
                std::fprintf(stderr, "MP_SCREENSHOT_PAGE: %s \"%s\"; the pages shown are: %s\n",
                             known ? "the station settings hide the page" : "no page is named",
                             pageName.left(64).toLocal8Bit().constData(),
                             shown.join(QLatin1String(", ")).toLocal8Bit().constData());
                EndScreenshot(form, kExitError);
                return;
            }
            form.PageControl()->setCurrentWidget(form.Ctl(pageName));  // a page shown, found above
        }
        form::ProcessMessages();
        // grabs the modal dialog a click may have opened, else the window
        ClickInTurn(form, clicks, [&form, path] {
            QWidget* modal = QApplication::activeModalWidget();
            const bool saved = (modal ? modal : static_cast<QWidget*>(&form))->grab().save(path, "PNG");
            if (modal) modal->close();
            if (!saved)
                std::fprintf(stderr, "MP_SCREENSHOT: cannot write the picture to %s\n", path.toLocal8Bit().constData());
            EndScreenshot(form, saved ? 0 : kExitError);
        });
    });
}

// The dialogs created at start, in the order the program has always made them;
// each lives until the program ends.
void CreateDialogs(TMainForm& form) {
    FM_About = new TFM_About(&form);
    CreateDeviceInfoDialogs(&form);  // TFM_DisplayAllFlashID, TFM_DeviceInfomation
    FM_Password = new TFM_Password(nullptr);
    CreateSettingsDialogs(nullptr);  // TFM_ManualDriving, TFM_RDTSetting, TFM_VDTSetting, TFM_FWAuthentication
    CreateLightSwitchDialogs(nullptr);
    CreateReportWindows(nullptr);  // TFM_ReportStatus, TFM_ErrorCodeDefine
    CreateOperatorDialogs(form.TM_DeviceChangeDialog);  // TFM_Barcode, TFM_MPFinishPopChangeDevice
}

void FreeDialogs() {
    FreeOperatorDialogs();
    FreeReportWindows();
    DestroyLightSwitchDialogs();
    FreeSettingsDialogs();
    delete FM_Password;
    FM_Password = nullptr;
    delete FM_About;
    FM_About = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallMessageForm();
    if (ScreenshotMode() || WithoutDisplay()) AnswerMessagesUnattended();
    // A screenshot may show the operator's dialogs; an unattended run must not wait on them.
    if (WithoutDisplay() && !ScreenshotMode()) SetOperatorDialogsUnattended(true);
    int result = 0;
    {
        const QStringList arguments = QCoreApplication::arguments().mid(1);
        for (const QString& unknown : UnknownCommandLineArguments(arguments))
            std::fprintf(stderr, "Command line: \"%s\" is not known and is ignored (the program takes %s).\n",
                         unknown.left(200).toLocal8Bit().constData(), kCommandLineForm);
        TMainForm form(ProgramStart, arguments);
        if (form.CommandLineRefused()) return kExitError;
        // An automatic run on hardware other than the one described would
        // produce drives nobody asked for: it is not started.
        if (AutoStartFlag) {
            const QString refusal = plat::DefaultHardwareRefusal();
            if (!refusal.isEmpty()) {
                std::fprintf(stderr, "The automatic run is not started: the station description was refused (%s).\n",
                             refusal.toLocal8Bit().constData());
                return kExitError;
            }
        }
        if (WithoutDisplay() && !ScreenshotMode() && !AutoStartFlag)
            std::fprintf(stderr,
                         "No screen (platform \"%s\"): the window waits for an operator who cannot see it, or "
                         "for a line host on the serial link (docs/integrator.md). An automatic run is started with %s; "
                         "MP_SCREENSHOT=<file.png> grabs the window and ends (README.md).\n",
                         QGuiApplication::platformName().toLocal8Bit().constData(), kCommandLineForm);
        CreateDialogs(form);
        form.show();
        ArmScreenshot(form);
        result = app.exec();
        form.close();
        FreeDeviceInfoDialogs();  // children of the window: freed before it
        if (form.LibraryLoadFailed && result == 0) result = kExitError;
    }
    FreeDialogs();
    // A worker let go by a Stop or a time-out may still be ending its last
    // command: the program's state outlives it.
    if (!WaitForPortWorkerThreads(10000)) std::fprintf(stderr, "A port worker did not end within 10 s of the exit.\n");
    return result;
}
