/*
 * Checks that five buttons, found by object name on a plain window, each open their own settings
 * dialog. The buttons are made first, then the dialogs, then the binding, and a click is followed
 * through the modal dialog it runs. The dialogs are reached through shared globals, so the
 * teardown frees them before the base fixture is taken down.
 */
#include <QApplication>
#include <QTimer>

#include "mainwindow/dialogs/fw_authentication.h"
#include "mainwindow/dialogs/manual_driving.h"
#include "mainwindow/dialogs/rdt_setting.h"
#include "mainwindow/dialogs/settings_dialogs.h"
#include "mainwindow/dialogs/thermal_throttling.h"
#include "mainwindow/dialogs/vdt_setting.h"
#include "dialog_fixture.h"

namespace {

class SettingsDialogsTest : public DialogTest {
protected:
    void TearDown() override {
        FreeSettingsDialogs();
        DialogTest::TearDown();
    }
};

TEST_F(SettingsDialogsTest, PageButtonsOpenTheirDialogForTheChosenConfiguration) {
    WriteConfig("[RDT]\r\nSLCLoop=9\r\n");
    QWidget window;
    const char* const buttons[] = {"Button_RDTSet", "Button_SetVDT", "BTN_ThermalThrotllingSet",
                                   "Button_FWAuthentication", "Button_SetManualDriving"};
    for (const char* name : buttons) {
        auto* b = new QPushButton(&window);
        b->setObjectName(QString::fromLatin1(name));
    }
    CreateSettingsDialogs(&window);
    CreateThermalThrottlingDialog(&window);
    ConnectSettingsDialogButtons(&window);
    ConnectSettingsDialogButtons(&window);  // a second binding changes nothing

    const QDialog* dialogs[] = {FM_RDTSetting, FM_VDTSetting, FM_ThermalThrottlingSet, FM_FWAuthentication,
                                FM_ManualDriving};
    for (int i = 0; i < 5; ++i) {
        int opened = 0;
        QString shown;
        // Each modal dialog that opens is noted and closed again.
        std::function<void()> closer = [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++opened;
                shown = modal->objectName();
                static_cast<QDialog*>(modal)->reject();
            } else {
                // No modal dialog is up yet, so look again on the next pass of the event loop.
                QTimer::singleShot(0, closer);
            }
        };
        // Queued before the click because click() does not return while a modal dialog runs; the
        // timer then fires inside that dialog's own loop.
        QTimer::singleShot(0, closer);
        window.findChild<QPushButton*>(QString::fromLatin1(buttons[i]))->click();
        EXPECT_EQ(opened, 1) << buttons[i];
        EXPECT_EQ(shown, dialogs[i]->objectName()) << buttons[i];
    }
    // The burn-in dialog read the configuration chosen when it opened.
    EXPECT_EQ(FM_RDTSetting->findChild<QComboBox*>(QStringLiteral("ComboBox_RDTSLCLoop"))->currentIndex(), 9);
    // The dialog keeps its path with a backslash, so the suffix is compared in that form.
    EXPECT_TRUE(FM_VDTSetting->IniFilePath().endsWith(QStringLiteral("Config\\Test.ini")));
}

}  // namespace
