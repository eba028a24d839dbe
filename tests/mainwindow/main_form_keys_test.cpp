// The hidden key chords of the main window and the About dialog.
#include "mainwindow/dialogs/about_dialog.h"
#include "mainwindow/main_form.h"
#include "mainwindow/main_form_keys.h"

#include <QApplication>
#include <QLabel>
#include <QShortcut>
#include <QTest>

namespace {

TEST(MainFormKeysTest, ShiftCtrlDTogglesTheDebugWidthAndGroup) {
    TMainForm form;
    auto* keys = form.findChild<MainFormKeys*>();
    ASSERT_NE(keys, nullptr);
    QWidget* debug = form.Ctl("GroupBox_TesterDebugSection");
    const auto chord = Qt::ShiftModifier | Qt::ControlModifier;
    EXPECT_FALSE(keys->FormKeyDown(Qt::Key_D, Qt::ControlModifier));  // Ctrl+D alone does nothing
    EXPECT_EQ(keys->ClientWidth(), 1192);
    EXPECT_TRUE(keys->FormKeyDown(Qt::Key_D, chord));
    EXPECT_EQ(keys->ClientWidth(), 1330);
    EXPECT_FALSE(debug->isHidden());
    EXPECT_TRUE(keys->FormKeyDown(Qt::Key_D, chord));
    EXPECT_EQ(keys->ClientWidth(), 1192);
    EXPECT_TRUE(debug->isHidden());
}

// The chords as the operator presses them: key events through Qt's shortcut
// handling on the shown window, each chord owned by exactly one shortcut.
TEST(MainFormKeysTest, ShiftCtrlMPressedOnTheWindowShowsTheMpInfoButton) {
    TMainForm form;
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 30000));  // a busy machine can be slow to activate it
    for (int key : {int(Qt::Key_D), int(Qt::Key_M)}) {
        const QKeySequence chord(Qt::CTRL | Qt::SHIFT | Qt::Key(key));
        int owners = 0;
        for (QShortcut* s : form.findChildren<QShortcut*>()) owners += s->key() == chord ? 1 : 0;
        EXPECT_EQ(owners, 1) << chord.toString().toStdString();
    }
    QWidget* button = form.Ctl("Button_GetMPInfo");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isHidden());
    QTest::keyClick(&form, Qt::Key_M, Qt::ControlModifier);  // Ctrl+M alone: nothing
    EXPECT_TRUE(button->isHidden());
    QTest::keyClick(&form, Qt::Key_M, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_FALSE(button->isHidden());
    QTest::keyClick(&form, Qt::Key_M, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_FALSE(button->isHidden());  // it stays
    // and Shift+Ctrl+D through the same way widens the window for the debug group
    QTest::keyClick(&form, Qt::Key_D, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_FALSE(form.Ctl("GroupBox_TesterDebugSection")->isHidden());
}

TEST(MainFormKeysTest, AboutShowsTheWindowCaptionCentredOverTheWindow) {
    TMainForm form;
    form.setWindowTitle(QStringLiteral("QV5520RN Forge     D0905I  DLL(X)"));
    form.setGeometry(100, 80, 1192, 760);
    TFM_About about(&form);
    EXPECT_EQ(about.LB_Version->text(), QStringLiteral(" V1.0.0"));
    about.FormShow();
    EXPECT_EQ(about.LB_Title->text(), form.windowTitle());
    EXPECT_EQ(about.x(), form.x() + (form.width() - about.width()) / 2);
    EXPECT_EQ(about.y(), form.y() + (form.height() - about.height()) / 2);
}

}  // namespace
