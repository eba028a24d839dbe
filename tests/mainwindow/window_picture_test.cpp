// The main window as the program starts it on a station with every option of the
// window shown (System.ini), looked at as a user would: no control drawn over
// another, none cut off, no text cut, the status bar and the debug strip filling the
// window. MP_GRAB_DIR keeps the pictures for a look.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTimer>

#include "common/layout_check.h"
#include "common/station_folder.h"
#include "config/config_list.h"
#include "config/test_procedure.h"
#include "hardware/pretest_library.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/parameter_page.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/messages.h"
#include "window_test_fixture.h"

namespace {

// Station options that show controls of the window.
const char* const kShownOptions[] = {
    "ShowStaticSlcCnt", "ShowPeCycle", "ShowWarningTemp", "ShowCriticalTemp", "ShowDoNotPowerOff",
    "ShowRDTDebugSetting", "ShowRepeatMP", "ShowDisableTranAdj", "ShowMoreIDEMA", "ShowCHCEMap", "ShowMostUsedCID",
    "ShowTestTester", "ShowScanBadCount", "ShowUseInboxDriver", "ShowCheckPCIeLane", "ShowDownloadSPI",
    "Show4KChunk", "ShowSpareRatio", "ShowDisableHMB", "ShowModifyISPCID", "ShowMultiNameSpace",
    "ShowEnableWriteProtect", "ShowEnableBdgScan", "ShowEraseSystemBlock", "ShowOnlyCheckB1xMix", "ShowWholeCardSLC",
    "ShowModifyVDT", "ShowPreCR", "ShowSLCModeSize", "ShowDisableODT", "ShowRWODTAlwaysOn", "ShowSupportRPMB",
    "ShowEnableAPSTA", "ShowATAPassThrough", "ShowIrstPassthrough", "ShowBadBlockByPlane", "ShowIdleGC",
    "ShowFixModeEraseCntTH", "ShowSeqReadTH", "ShowPs4MaxPower", "ShowBypassExtPwrDn", "ShowEfuseSecurity",
    "ShowCheckTProg", "ShowSlcTProgSorting", "ShowTlcTProgSorting", "ShowSlcNsPercentage", "ShowGUID",
    "ShowCacheProgram", "ShowThermalThrottlingSet", "ShowSmartTemperature", "ShowSmartTemperatureOffset",
    "ShowWDBIST", "ShowFFU", "ShowSecurity", "ShowSupportPSID", "ShowTProg", "ShowRDTDisableThermalThrottle",
    "ShowRDTEraseDisturbance", "ShowRdtTestMode", "ShowRdtTestModeB4", "ShowRdtRetryEnable", "ShowRdtNandDelayMin",
    "ShowOrrinComponentId", "ShowDumpSysBlock", "ShowEraseWholeCard", "MpNoResetCPU", "ManualSpareRatio",
    "EnCheckProgTime", "FWAuthentication", "FormatEnable", "ManualMagTable", "EnModifyNPSS", "EnablePPID",
    "ManualExtID", "ENABLEBARCODE", "ENABLECLEARSMARTFEATURE", "ENABLENETCONNECT"};

// Each test runs twice, with the bool parameter written to System.ini as Eui64ByNvme. Every run
// gets a fresh fixture, so a test may reshape its window or show hidden controls without affecting
// the next.
class WindowPictureTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // Taken before anything can fail: TearDown runs even after a fatal failure in SetUp and
        // needs a valid path to return to.
        savedCwd_ = QDir::currentPath();
        testutil::PrepareSampleFolder(station);
        // A fatal assertion inside a helper only leaves that helper, so SetUp has to stop itself
        // here.
        if (HasFatalFailure()) return;
        plat::IniFile ini(station.File("System.ini"));
        for (const char* key : kShownOptions) {
            // The match is case-sensitive: ENABLEBARCODE goes to FUNCTION, but EnablePPID goes to
            // OPTION like the Show keys. A new FUNCTION key without the capital prefix would land
            // in the wrong section.
            const bool function = QByteArray(key).startsWith("ENABLE");
            ASSERT_TRUE(ini.WriteInteger(function ? "FUNCTION" : "OPTION", key, 1)) << key;
        }
        ASSERT_TRUE(ini.WriteInteger("OPTION", "Eui64ByNvme", GetParam() ? 1 : 0));
        ASSERT_TRUE(ini.WriteInteger("FUNCTION", "ShowTesterDebug", 1));
        // Built only after all keys are written, so the window starts with them.
        form = std::make_unique<TMainForm>(ProgramStart, QStringList());
        // Stopped before the first event processing, so that its timeout cannot change the window
        // while it is being measured.
        form->TM_WarningTimer->stop();
        form->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        // The window goes first, while the pretest libraries and the procedure list still exist.
        // After a failed SetUp the pointer is null and the reset does nothing.
        form.reset();
        FreePretestLibraries();
        TestProcedure.clear();
        // The members, the station folder among them, are destroyed after TearDown, so the process
        // has left that folder by then.
        QDir::setCurrent(savedCwd_);
    }

    // The window on one page: its faults, and the picture kept when asked for.
    QString FaultsOn(form::ControlName page) {
        form->SetActivePage(page);
        // Lets pending show, resize and layout events run; otherwise the picture and the check
        // could see stale geometry.
        QApplication::processEvents();
        const QByteArray folder = qgetenv("MP_GRAB_DIR");
        // TS_RDT with the parameter off gives window_TS_RDT_eui0.png. Tests that look at the same
        // page with the same parameter write the same file, so the last one stays.
        if (!folder.isEmpty())
            form->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/window_%1_eui%2.png")
                                                                  .arg(page.Latin1())
                                                                  .arg(GetParam() ? 1 : 0));
        // One fault per line, and an empty string when there are none, which is what the tests
        // compare with.
        return testutil::LayoutFaults(form.get()).join(QLatin1Char('\n'));
    }

    plat::VirtualClock clock;
    // Holds a pointer to clock, so it must stay declared after it: members are destroyed in
    // reverse order.
    plat::ScopedClock clockScope{&clock};
    testutil::StationFolder station;
    plat::MessageSink sink;
    std::unique_ptr<TMainForm> form;
    QString savedCwd_;
};

TEST_P(WindowPictureTest, EveryOptionShownWithoutOverlapOrCutText) {
    ASSERT_FALSE(form->LibraryLoadFailed);
    ASSERT_TRUE(form->TabSheetVisible("TS_Parameter"));
    EXPECT_EQ(FaultsOn("TS_Parameter").toStdString(), "");
    EXPECT_EQ(FaultsOn("TS_MultiDevice").toStdString(), "");
    // the burn-in mag-table file's box and its chooser, as the operator knows them
    EXPECT_EQ(form->Ctl<QAbstractButton>("CB_MagTableFile")->text(), QStringLiteral("RDT Mag Table"));
    EXPECT_EQ(form->Ctl<QAbstractButton>("BTN_LoadMagTable")->text(), QStringLiteral("..."));
}

TEST_P(WindowPictureTest, TesterDebugStripWidensTheWholeWindow) {
    QWidget* client = form->centralWidget();
    QWidget* debug = form->Ctl("GroupBox_TesterDebugSection");
    ASSERT_NE(debug, nullptr);
    // Asks whether the strip or a parent below the form is hidden, whatever the state of the form
    // itself.
    EXPECT_TRUE(debug->isVisibleTo(form.get()));
    // The fixed width includes the strip. The status bar and the base panel are compared with the
    // client area, so they must grow along with it.
    EXPECT_EQ(client->width(), 1330);
    EXPECT_EQ(form->Ctl("SB_Status")->width(), client->width());
    EXPECT_EQ(form->Ctl("PL_FormBase")->width(), client->width());
    // the strip lies beside the pages, inside the window
    EXPECT_TRUE(client->rect().contains(QRect(debug->mapTo(client, QPoint(0, 0)), debug->size())));
}

// The hidden groups shown: the one-slot tester group and the debug group with
// its reload and payload-size controls.
TEST_P(WindowPictureTest, DebugGroupsWithoutOverlapOrCutText) {
    form->Ctl("GroupBox_OneSlot871Tester")->setHidden(false);
    EXPECT_EQ(FaultsOn("TS_MultiDevice").toStdString(), "");
    // FaultsOn has left TS_MultiDevice active, which matters for isVisibleTo: a widget on a tab
    // page that is not current counts as hidden.
    for (form::ControlName group : form::ControlNames{"GroupBox_OneSlot871Tester", "GroupBox_TesterDebugSection"}) {
        QWidget* g = form->Ctl(group);
        EXPECT_EQ(testutil::LayoutFaults(g).join(QLatin1Char('\n')).toStdString(), "") << group;
        EXPECT_TRUE(g->isVisibleTo(form.get())) << group;
    }
    // A direct child is shown and hidden along with its group, so these controls need no switching
    // of their own.
    for (form::ControlName n : form::ControlNames{"Button_PowerOnOneSlot871", "Button_PowerOffOneSlot871", "Button_StopNVMeDriver",
                          "Button_ResumeNVMe"})
        EXPECT_EQ(form->Ctl(n)->parentWidget(), form->Ctl("GroupBox_OneSlot871Tester")) << n;
    for (form::ControlName n : form::ControlNames{"BTN_PciReload", "Button_GetMPS", "Label_MPS"})
        EXPECT_EQ(form->Ctl(n)->parentWidget(), form->Ctl("GroupBox_TesterDebugSection")) << n;
}

// The window's other editions as their users see them (each on a window of its own).
TEST_P(WindowPictureTest, ClearSmartToolWithItsTwoLineBox) {
    form->ClearSmartToolInit();
    EXPECT_EQ(FaultsOn("TS_MultiDevice").toStdString(), "");
    QWidget* box = form->Ctl("CheckBox_ClearSmart");
    // The size hint covers both lines of the text; a lower box would cut the second.
    EXPECT_GE(box->height(), box->sizeHint().height());
}

TEST_P(WindowPictureTest, QcToolLayout) {
    form->IndependentQCToolInit();
    EXPECT_EQ(FaultsOn("TS_MultiDevice").toStdString(), "");
    EXPECT_EQ(FaultsOn("TS_Parameter").toStdString(), "");
}

TEST_P(WindowPictureTest, CustomerProductionPage) {
    // Called directly because kShownOptions does not contain QORMPMode.
    form->QORMPModePageInit();
    EXPECT_EQ(FaultsOn("TS_KestraQOR").toStdString(), "");
}

// The tools' panels and the tools' controls that the design hides, shown.
TEST_P(WindowPictureTest, ToolPanelsAndButtonsWithoutOverlapOrCutText) {
    const QByteArray folder = qgetenv("MP_GRAB_DIR");
    auto grab = [&](QWidget* w, const char* name) {
        // The name carries no parameter, so the second run of the test replaces the first run's
        // pictures.
        if (!folder.isEmpty())
            w->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    };
    form->Parameter().BTN_TemperatureOffsetSetClick();
    form->Parameter().BTN_PowerStateClockClick();
    for (form::ControlName panel : form::ControlNames{"PL_TemperatureOffsetSet", "PL_ClockPowerManagement"}) {
        QWidget* w = form->Ctl(panel);
        ASSERT_NE(w, nullptr);
        QApplication::processEvents();
        EXPECT_EQ(testutil::LayoutFaults(w).join(QLatin1Char('\n')).toStdString(), "") << panel;
        // geometry() is in the parent's coordinates, so this comparison fits panels placed
        // directly on the central widget; a deeper one would need mapTo, as the debug strip does.
        EXPECT_TRUE(form->centralWidget()->rect().contains(w->geometry())) << panel;
        grab(w, panel.c_str());
    }
    // Both panels are closed before the pages are checked, so they cannot lie over the controls
    // there.
    form->Parameter().BTN_TemperatureOffsetSet_CloseClick();
    form->Parameter().BTN_ClockPowerManagementCloseClick();
    for (form::ControlName hidden : form::ControlNames{"PL_ClearSmartBtn", "Button1", "BTN_FormatDisk", "GB_FormatDisk", "CB_Format"})
        form->Ctl(hidden)->setHidden(false);
    form->SetTabSheetVisible("TS_8PortRdtInfo", true);
    for (form::ControlName page : form::ControlNames{"TS_8PortRdtInfo", "TS_RDT", "TS_Parameter", "TS_MultiDevice"}) {
        // Without SkipEmptyParts a page with no faults would still yield one empty entry.
        const QStringList faults = FaultsOn(page).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Only faults that name one of the listed controls fail the test; others on the page are
        // passed over. The match is by substring, so Label3 would also catch a fault about a
        // Label30.
        for (const QString& f : faults)
            for (const char* mine : {"BTN_ClearSmart", "Button1", "BTN_FormatDisk", "LV_8PortRdtReading", "Label3"})
                EXPECT_FALSE(f.contains(QLatin1String(mine))) << page << ": " << f.toStdString();
    }
}

// Bool() gives false, then true, so a test appears as
// Eui64ByNvme/WindowPictureTest.QcToolLayout/Off and then /On.
INSTANTIATE_TEST_SUITE_P(Eui64ByNvme, WindowPictureTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "On" : "Off"); });

}  // namespace
