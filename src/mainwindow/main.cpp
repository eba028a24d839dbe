// The program entry: the main window, then the dialogs that live until the
// program ends, then the message loop.
//
// Environment for checks of the window: MP_SCREENSHOT=<file.png> grabs the main
// window into that file shortly after the first show and ends the program (exit
// code 0; 1 with a message on standard error when the file cannot be written or
// the page is refused); MP_SCREENSHOT_PAGE=<tab sheet name> makes that page the
// active one first (a page the window does not have, or hides under the station
// settings, is refused); MP_SCREENSHOT_CLICK=<names> (comma-separated) then clicks
// those buttons in turn, or activates the key chord of an entry "key:<sequence>";
// when a click opens a modal dialog, the dialog is grabbed instead of the main
// window. Message boxes are then not shown: they are written to standard error
// and answered OK.
//
// Exit codes: 0 after a normal close, 1 when the program ends because of an error
// (a configuration named on the command line that Config lacks, pretest libraries
// that cannot be loaded or bound, a refused screenshot).
#include <QAbstractButton>
#include <QApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>

#include "info/device_info_dialogs.h"
#include "mainwindow/dialogs/about_dialog.h"
#include "mainwindow/dialogs/light_switch_dialogs.h"
#include "mainwindow/dialogs/password_dialog.h"
#include "mainwindow/dialogs/settings_dialogs.h"
#include "mainwindow/dialogs/msg_box.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/main_form.h"
#include "platform/messages.h"

#include <cstdio>

namespace {

constexpr int kScreenshotDelayMs = 500;

bool ScreenshotMode() { return !qEnvironmentVariable("MP_SCREENSHOT").isEmpty(); }

void AnswerMessagesUnattended() {
    plat::SetDefaultMessagePresenter([](const QString& caption, const QString& text, int) {
        std::fprintf(stderr, "[%s] %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        return 1;
    });
}

constexpr int kExitError = 1;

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

void ArmScreenshot(TMainForm& form) {
    const QString path = qEnvironmentVariable("MP_SCREENSHOT");
    if (path.isEmpty()) return;
    const QString pageName = qEnvironmentVariable("MP_SCREENSHOT_PAGE");
    const QStringList clicks = qEnvironmentVariable("MP_SCREENSHOT_CLICK").split(QLatin1Char(','), Qt::SkipEmptyParts);
    QTimer::singleShot(kScreenshotDelayMs, &form, [&form, path, pageName, clicks] {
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
            form.SetActivePage(pageName.toLatin1().constData());
        }
        form::ProcessMessages();
        // grabs the modal dialog a click may have opened, else the window
        QTimer::singleShot(kScreenshotDelayMs, &form, [&form, path] {
            QWidget* modal = QApplication::activeModalWidget();
            const bool saved = (modal ? modal : static_cast<QWidget*>(&form))->grab().save(path, "PNG");
            if (modal) modal->close();
            if (!saved)
                std::fprintf(stderr, "MP_SCREENSHOT: cannot write the picture to %s\n", path.toLocal8Bit().constData());
            EndScreenshot(form, saved ? 0 : kExitError);
        });
        for (const QString& name : clicks) {
            if (name.startsWith(QLatin1String("key:"))) {
                const QKeySequence key(name.mid(4));
                for (QShortcut* s : form.findChildren<QShortcut*>())
                    if (s->key() == key) emit s->activated();
            } else if (auto* b = form.findChild<QAbstractButton*>(name)) {
                b->click();
            }
            form::ProcessMessages();
        }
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
    // TFM_ReportStatus, TFM_Barcode, TFM_MPFinishPopChangeDevice, TFM_ErrorCodeDefine: with their pages
}

void FreeDialogs() {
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
    if (ScreenshotMode()) AnswerMessagesUnattended();
    int result = 0;
    {
        TMainForm form(ProgramStart, QCoreApplication::arguments().mid(1));
        if (form.CommandLineRefused()) return kExitError;
        CreateDialogs(form);
        form.show();
        ArmScreenshot(form);
        result = app.exec();
        form.close();
        FreeDeviceInfoDialogs();  // children of the window: freed before it
        if (form.LibraryLoadFailed && result == 0) result = kExitError;
    }
    FreeDialogs();
    return result;
}
