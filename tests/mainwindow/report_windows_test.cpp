// The report status window of one port and the error-code reference, as the
// operator sees them; MP_GRAB_DIR keeps their pictures for a look.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>

#include "common/layout_check.h"
#include "common/station_folder.h"
#include "config/system_ini.h"
#include "dialog_fixture.h"
#include "mainwindow/dialogs/report_windows.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/port_panels.h"
#include "hardware/nvme_controllers.h"
#include "production/port_context.h"
#include "production/port_map.h"
#include "mainwindow/run_panel.h"
#include "production/run_controller.h"

#include <cstring>

namespace {

// A std::string compares by value with a literal in EXPECT_EQ and prints as readable text when the
// check fails.
std::string Shown(const QString& s) { return s.toStdString(); }
// The memo shows the report's line ends as its own.
std::string Lines(const char* text) { return QString::fromLatin1(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).toStdString(); }

// The fixture keeps its own result records. Tests that build a window by hand connect it to them
// through Use; tests that go through the main form use the form's records instead.
class ReportWindowsTest : public DialogTest {
protected:
    // The report windows are released before the base fixture tears down. This runs after every
    // test, including those that never called CreateReportWindows.
    void TearDown() override {
        FreeReportWindows();
        DialogTest::TearDown();
    }
    // The window shows the test's records (asked for a port outside the
    // twelve they would give one: the window must not ask).
    void Use(TFM_ReportStatus& d) {
        // The remainder keeps the index in range, so a wrong question gets a plausible record
        // instead of a crash: port 12 would read records[0], and port 255 would read records[3].
        // The lambda holds this, so the window must not outlive the fixture.
        d.ResultRecordOf = [this](uint32_t port) { return &records[port % uint32_t(kPortCount)]; };
    }
    // Every test gets a new fixture, so each starts with all records zeroed, which is the state of
    // a port that never ran.
    PortResultRecord records[kPortCount] = {};
};

// One window is reused for all four results, so text left by one case would show up in the next.
TEST_F(ReportWindowsTest, ReportStatusShowsTheResultOfThePort) {
    struct Case {
        const char* name;
        uint32_t state;
        uint8_t step, error, sub, ret;
        const char* label;  // the port's status label on the main window
        const char* status;
        const char* memo;
    };
    // The last case carries the same step, error, sub and return codes as the library failure but
    // State 0. It expects "Ready" and an empty memo, so the state decides what is shown and
    // leftover codes do not.
    const Case cases[] = {
        {"passed", 1, 0x63, 0x00, 0x00, 0x00, "Pass! Firmware : QV552001", "Pass! Firmware : QV552001",
         "Total Pretest Bad (FBlock) : 3\r\n"
         "Total Spare FBlock         : 120\r\n\r\n"
         "\r\nCurrent Device Good Block      : 2000\r\n"
         "FW Min. Require Good Block     : 1800\r\n"
         "Current Device Later Bad Block : 0\r\n"
         "\r\nEach CH/CE Total Physical Bad Block:\r\n"
         "     CH0     CH1     CH2     CH3\r\n"
         "CE0  001     000     000     000     \r\n"
         "CE1  000     000     000     000     \r\n"
         "CE2  000     000     000     000     \r\n"
         "CE3  000     000     000     002     \r\n"
         "\r\n"},
        {"failed in a vendor step", 2, 0x60, 0x1D, 0x00, 0x00, "Reset CPU Fail(60)", "Reset CPU Fail(60)",
         "STEP : Reset CPU Fail (0x60)\r\nERROR : Reset CPU Fail (0x1D)"},
        {"failed in a library call", 2, 0x30, 0x06, 0x05, 0x01, "Pretest Fail(30)/(06/05.01)GPIO Setting Fail",
         "Pretest Fail(30)/(06/05.01)GPIO Setting Fail",
         "STEP : Pretest Fail (0x30)\r\nERROR : GPIO Setting Fail (0x06)"
         "\r\n\r\n========   DLL Error Description   ========\r\n"
         "(0x05) : _ZelPtestChkGPIOSetting Report Fail\r\n(0x01) : GPIO Toggle Pin Error\r\n"},
        {"never run", 0, 0x30, 0x06, 0x05, 0x01, "Pretest Fail(30)", "Ready", ""},
    };
    // A port other than 0 makes a window that ignores its port number fail, since only records[3]
    // is filled.
    const uint32_t port = 3;
    TFM_ReportStatus d;
    Use(d);
    std::vector<uint32_t> asked;
    QString label;
    // Both captures are by reference: each case changes label before the window asks for it, and
    // asked gathers the questions over all cases.
    d.StatusLabelText = [&](uint32_t p) {
        asked.push_back(p);
        return label;
    };
    for (const Case& c : cases) {
        PortResultRecord& r = records[port];
        // The whole record is reset first, so no field of the previous case survives.
        r = PortResultRecord{};
        r.State = c.state;
        r.StepCode = c.step;
        r.ErrorCode = c.error;
        r.SubCode = c.sub;
        r.LibraryReturnCode = c.ret;
        // The counts and tables are filled in for every case, yet only the passed one expects them
        // in its memo.
        r.PretestBad = 3;
        r.SpareBlocks = 120;
        // Three 16-bit numbers, low byte first: D0 07 is 0x07D0 = 2000 good blocks, 08 07 is
        // 0x0708 = 1800 required, and 00 00 is no later bad block.
        const uint8_t summary[6] = {0xD0, 0x07, 0x08, 0x07, 0x00, 0x00};  // 2000, 1800, 0
        std::memcpy(r.PretestTable, summary, sizeof summary);
        // The first and last cells of the grid are set, so the memo must show 001 at CH0/CE0 and
        // 002 at CH3/CE3, with zeros between.
        r.ChCeBadTotals[0][0] = 1;
        r.ChCeBadTotals[3][3] = 2;
        label = QString::fromLatin1(c.label);
        // Stale text is planted so that the case with an empty memo proves the window clears it.
        d.Memo_Information->setPlainText(QStringLiteral("left from before"));
        d.SetReportPort(port);
        d.show();  // the show fills the window
        EXPECT_EQ(Shown(d.windowTitle()), "[ Port - 3 ]") << c.name;
        EXPECT_EQ(Shown(d.Edit_Status->toPlainText()), c.status) << c.name;
        EXPECT_EQ(Shown(d.Memo_Information->toPlainText()), Lines(c.memo)) << c.name;
        // Joining the list and comparing it with an empty string makes a failure print the layout
        // faults themselves.
        EXPECT_EQ(testutil::LayoutFaults(&d).join(QLatin1Char('\n')).toStdString(), "") << c.name;
        // The sub code tells the two failures apart: the vendor step has 0 and is not pictured.
        if (c.state == 2 && c.sub) Grab(&d, QStringLiteral("report_status_library_fail"));
        if (c.state == 1) Grab(&d, QStringLiteral("report_status_pass"));
        // Showing a window that is already visible does nothing in Qt, so it is hidden here to let
        // the next case fill it again.
        d.hide();
    }
    // Four cases give three questions, because the port that never ran shows "Ready" without
    // asking for its label.
    EXPECT_EQ(asked, (std::vector<uint32_t>{port, port, port}));  // the label of the port shown, when it ran
}

// The status of a passed port is two lines, the second long: both show whole.
TEST_F(ReportWindowsTest, ReportStatusShowsALongTwoLineStatusWhole) {
    const QString label = QStringLiteral("Pass! Firmware : QV552001 \nPretest Total FBlock Bad:1234, Spare FBlock:1234");
    records[0].State = 1;
    TFM_ReportStatus d;
    Use(d);
    d.StatusLabelText = [&](uint32_t) { return label; };
    d.SetReportPort(0);
    d.show();
    EXPECT_EQ(d.Edit_Status->toPlainText(), label);
    const QFontMetrics fm(d.Edit_Status->font());
    // The text area is the viewport less the document margin on both sides; with Qt's default
    // margin of 4 that is 8 pixels less. A line wider than this would wrap.
    const int room = d.Edit_Status->viewport()->width() - 2 * int(d.Edit_Status->document()->documentMargin());
    for (const QString& line : label.split(QLatin1Char('\n')))
        EXPECT_LE(fm.horizontalAdvance(line), room) << line.toStdString();
    // both lines fit without scrolling
    EXPECT_FALSE(d.Edit_Status->verticalScrollBar()->isVisible());
    EXPECT_EQ(testutil::LayoutFaults(&d).join(QLatin1Char('\n')).toStdString(), "");
    Grab(&d, QStringLiteral("report_status_long_status"));
}

// The stored port number picks the record: a number past the twelve ports has none.
TEST_F(ReportWindowsTest, PortOutsideTheTableShowsReady) {
    // Every record says failed, so a port number wrapped into the table would show a failure
    // instead of "Ready".
    for (PortResultRecord& r : records) r.State = 2;
    TFM_ReportStatus d;
    Use(d);
    d.StatusLabelText = [](uint32_t) { return QStringLiteral("Fail"); };
    // The first number past the table, the largest one-byte value, and the largest 32-bit value,
    // which is also -1 stored unsigned.
    for (uint32_t port : {12u, 255u, 0xFFFFFFFFu}) {
        d.SetReportPort(port);
        // The fill is called directly, so this test needs no visible window.
        d.FormShow();
        EXPECT_EQ(Shown(d.Edit_Status->toPlainText()), "Ready") << port;
        EXPECT_TRUE(d.Memo_Information->toPlainText().isEmpty()) << port;
    }
}

TEST_F(ReportWindowsTest, ErrorCodeListsHoldAllCodesWithTheirFixedTexts) {
    TFM_ErrorCodeDefine d;
    EXPECT_EQ(d.ListView_ErrorCodeDefine->topLevelItemCount(), 0);  // empty until the first press
    EXPECT_EQ(d.ListView_ErrorCodeDefine->headerItem()->text(0), QStringLiteral("Error Code"));
    EXPECT_EQ(d.ListView_ErrorCodeDefine->headerItem()->text(1), QStringLiteral("Description"));
    struct Case {
        // A pointer to the click handler lets one loop test all three buttons.
        void (TFM_ErrorCodeDefine::*press)();
        const char* classText;
        int described;
        std::vector<std::pair<int, const char*>> rows;  // code, description ("" = none)
    };
    // The rows are samples, with blank codes among them; the described count covers the codes not
    // sampled. For the DLL API, 42 is the number of codes from 0x01 to 0x2A, and 0x2B must be
    // blank.
    const Case cases[] = {
        {&TFM_ErrorCodeDefine::Button_ShowMajorErrorCodeClick, "Major Procedure", 21,
         {{0x00, ""}, {0x01, "Init Memory"}, {0x11, ""}, {0x21, ""}, {0x31, "Check RDT"}, {0x54, "Write production flag"},
          {0x55, ""}, {0x63, "Update Device Information"}, {0x65, ""}, {0x72, "Check B1x Same Grade"},
          {0xF0, "Fail Timeout"}, {0xFF, ""}}},
        {&TFM_ErrorCodeDefine::Button_ShowSubErrorCodeClick, "Sub Error", 102,
         {{0x00, ""}, {0x01, "Memory Allocate Fail"}, {0x08, "DLL not Support the Nand Now or DataBase Mismatch"},
          {0x3B, "Read Ram Fail"}, {0x3C, ""}, {0x3F, ""}, {0x40, "Set Rom Code Tag Fail"}, {0x41, "RDT check tProg Fail"},
          {0x42, ""}, {0x4F, ""}, {0x6B, "QC Num of Power State Fai"}, {0x73, "QC Smart Temperature Value Fail"},
          {0x90, "Timer is Up"}, {0x91, ""}, {0xA0, "Copy Compare Write Secotr Fail"},
          {0xA3, "Copy Compare Clear Copy Compare Fail"}, {0xB0, ""}, {0xE0, ""}}},
        {&TFM_ErrorCodeDefine::Button_ShowDLLAPIClick, "DLL API", 42,
         {{0x00, ""}, {0x01, "Check Run Mode"}, {0x1D, "Reset Drive Info"}, {0x22, "Check Program Time"},
          {0x2A, "NVMe Passthrough"}, {0x2B, ""}}},
    };
    for (const Case& c : cases) {
        for (int press = 0; press < 2; ++press) (d.*c.press)();  // twice: the list is rebuilt, not added to
        EXPECT_EQ(Shown(d.Edit_ErrorCodeClass->text()), c.classText);
        QTreeWidget* list = d.ListView_ErrorCodeDefine;
        // Appending on the second press would give 512 rows. This is an ASSERT because
        // topLevelItem returns null past the end and the loop below dereferences it.
        ASSERT_EQ(list->topLevelItemCount(), 256) << c.classText;
        int described = 0;
        for (int code = 0; code < 256; ++code) {
            // The row index is the code itself, written as two capital hex digits: row 10 reads
            // 0x0A.
            EXPECT_EQ(list->topLevelItem(code)->text(0), QString::asprintf("0x%.2X", code));
            if (!list->topLevelItem(code)->text(1).isEmpty()) ++described;
        }
        EXPECT_EQ(described, c.described) << c.classText;
        for (auto [code, text] : c.rows)
            EXPECT_EQ(Shown(list->topLevelItem(code)->text(1)), text) << c.classText << " " << code;
    }
    d.ErrorCodeDefineFormUIClear();
    EXPECT_EQ(d.ListView_ErrorCodeDefine->topLevelItemCount(), 0);
    EXPECT_TRUE(d.Edit_ErrorCodeClass->text().isEmpty());
}

// Help, "Error Code Define" shows the reference modally over the window.
TEST_F(ReportWindowsTest, MenuItemShowsTheErrorCodeWindow) {
    // Declared before the form, so the folder is destroyed after it and exists for the form's
    // whole life.
    testutil::StationFolder station;
    TMainForm form;
    form.TM_WarningTimer->stop();
    form.show();
    CreateReportWindows(nullptr);

    QWidget* shown = nullptr;
    QStringList faults;
    // Triggering the menu item blocks until the modal window closes, so this check is queued
    // beforehand and runs inside that window's event loop.
    QTimer::singleShot(0, [&] {
        shown = QApplication::activeModalWidget();
        if (auto* d = qobject_cast<TFM_ErrorCodeDefine*>(shown)) {
            d->findChild<QPushButton*>(QStringLiteral("Button_ShowSubErrorCode"))->click();
            faults = testutil::LayoutFaults(d);
            Grab(d, QStringLiteral("error_code_define"));
        }
        // Whatever modal window came up is closed, even an unexpected one; otherwise the trigger
        // below would never return.
        if (shown) shown->close();
    });
    QAction* item = form.findChild<QAction*>(QStringLiteral("MI_ErrorCodeDefine"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Error Code Define"));
    item->trigger();

    // The pointer is compared after the window was closed, and its size and rows are read next, so
    // closing must not delete it.
    ASSERT_EQ(shown, FM_ErrorCodeDefine);
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Error Code Define"));
    EXPECT_EQ(shown->size(), QSize(TFM_ErrorCodeDefine::kClientWidth, TFM_ErrorCodeDefine::kClientHeight));
    EXPECT_EQ(FM_ErrorCodeDefine->ListView_ErrorCodeDefine->topLevelItemCount(), 256);
    EXPECT_EQ(faults.join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_EQ(TMainForm::MissingControlLookups().join(QLatin1Char(',')).toStdString(), "");
}

// A right click on the panel of a port with a drive shows that port's report
// with the text of its status label.
TEST_F(ReportWindowsTest, RightClickOnAPortShowsItsReport) {
    testutil::StationFolder station;
    TMainForm form;
    form.TM_WarningTimer->stop();
    form.show();
    CreateReportWindows(nullptr);
    // Ports count from 0 and the controls from 1: port 1 belongs to LB_DeviceStatus2 and
    // PL_Device2. The device pointer is what gives this port a drive.
    form.Run->Station().PortMap[1].Device = &PortDevices[1];
    PortResultRecord& record = form.Run->Controller().ResultRecord(1);  // the window's own
    record.State = 2;
    record.StepCode = 0x62;
    record.ErrorCode = 0x53;
    form.Ctl<QLabel>(QStringLiteral("LB_DeviceStatus2"))->setText(QStringLiteral("QC Fail(62)/(53)FW Version Fail"));

    QString title, status, memo;
    QTimer poll;  // the window processes messages while it is shown: wait until it is up
    poll.setInterval(10);
    // A single shot could fire before the report is up and miss it, so the check repeats every 10
    // ms. It stops itself first, then copies the texts before closing the window.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<TFM_ReportStatus*>(QApplication::activeModalWidget())) {
            poll.stop();
            title = d->windowTitle();
            status = d->Edit_Status->toPlainText();
            memo = d->Memo_Information->toPlainText();
            d->close();
        }
    });
    poll.start();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    // sendEvent delivers the press directly and returns only once the poll has closed the report,
    // so the three strings are filled by then.
    QCoreApplication::sendEvent(form.Ctl(QStringLiteral("PL_Device2")), &press);
    form.Run->Station().PortMap[1] = PortMapEntry{};

    EXPECT_EQ(Shown(title), "[ Port - 1 ]");
    EXPECT_EQ(Shown(status), "QC Fail(62)/(53)FW Version Fail");
    // The texts must match exactly: this error has no space before its code, unlike 0x1D and 0x06
    // in the first test.
    EXPECT_EQ(Shown(memo), Lines("STEP : QC Fail (0x62)\r\nERROR : FW Version Fail(0x53)"));
    EXPECT_EQ(TMainForm::MissingControlLookups().join(QLatin1Char(',')).toStdString(), "");
}

}  // namespace
