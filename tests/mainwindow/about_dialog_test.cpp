// Help, About: the dialog with the main window's caption, centred over the window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "common/layout_check.h"
#include "common/station_folder.h"
#include "mainwindow/dialogs/about_dialog.h"
#include "mainwindow/main_form.h"

namespace {

TEST(AboutDialog, HelpAboutShowsTheCaptionCentredOverTheWindow) {
    testutil::StationFolder station;
    TMainForm form;
    // Stopped so that its timeout cannot run inside the dialog's event loop.
    form.TM_WarningTimer->stop();
    form.setWindowTitle(QStringLiteral("QV5520RN Forge     D0905I  DLL(SIEVE_TEST)"));
    form.setGeometry(100, 80, TMainForm::kClientWidth, TMainForm::kClientHeight);
    form.show();
    FM_About = new TFM_About(&form);

    QString title, version;
    QRect shown;
    QStringList faults;
    // Queued before the action is triggered, because a modal dialog keeps trigger() from
    // returning. The lambda runs in the dialog's own loop, copies what the checks need and clicks
    // OK, which lets the test go on.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TFM_About*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        title = d->LB_Title->text();
        version = d->LB_Version->text();
        shown = d->frameGeometry();
        faults = testutil::LayoutFaults(d);
        d->Button_OK->click();
    });
    QAction* about = form.findChild<QAction*>(QStringLiteral("MI_About"));
    ASSERT_NE(about, nullptr);
    about->trigger();

    EXPECT_EQ(title, form.windowTitle());
    EXPECT_EQ(version, QStringLiteral(" V1.0.0"));
    const QRect main = form.frameGeometry();
    // The same integer division as for centring, on frame sizes, so an odd difference rounds
    // alike.
    EXPECT_EQ(shown.left(), main.left() + (main.width() - shown.width()) / 2);
    EXPECT_EQ(shown.top(), main.top() + (main.height() - shown.height()) / 2);
    EXPECT_EQ(faults.join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_FALSE(FM_About->isVisible());
    // Deleted while the form still exists, since the form would otherwise destroy its child and
    // leave the global pointer dangling.
    delete FM_About;
    FM_About = nullptr;
}

}  // namespace
