// The ID-table page on a simulated station: views, hex-dump switch, failures, flash map
// and page saving.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include "common/sim_station.h"
#include "hardware/aspi_lib.h"
#include "info/info_rows.h"
#include "info/port_controllers.h"
#include "mainwindow/main_form.h"
#include "mainwindow/run_panel.h"
#include "mainwindow/pages/id_table_page.h"
#include "platform/messages.h"
#include "production/port_map.h"
#include "sim/drive_firmware.h"
#include "sim/nvme_drive.h"
#include "sim/station_builder.h"

#include <functional>
#include <memory>

namespace {

// Runs the page inside a real main form on a simulated station with two drives. The port devices
// and the enumerator are globals that outlive a test, so they are emptied both before the form is
// built and after it is gone.
class IdTablePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::StationBuilder build(station.station);
        // Only the first drive is kept at hand: the tests change its identity, firmware mode and
        // faults. The second one makes the port list hold more than one entry.
        drive = &build.MiniportNvme(1, 2, 1u << 16, "IDPAGE0001");
        build.MiniportNvme(2, 3, 2u << 16, "IDPAGE0002");
        // Starting with nothing attached makes the count of 2 expected below come from this
        // station's drives alone.
        for (auto& port : PortDevices) port.DetachDevice();
        DeviceEnumerator.CloseAllStorageDevices();
        form = std::make_unique<TMainForm>();
        // Stopped so that the timer cannot fire in the middle of a test.
        form->TM_WarningTimer->stop();
        ASSERT_EQ(info::AttachStationDrivesIfNone(form->Run->Station()), 2);
        page = form->IdTable;
        page->ShowIDTableInit();
    }
    void TearDown() override {
        // The form goes first, while the ports it works with are still attached. The ports are
        // then detached before the station, a member destroyed only after TearDown, takes the
        // drives with it.
        form.reset();
        for (auto& port : PortDevices) port.DetachDevice();
        DeviceEnumerator.CloseAllStorageDevices();
    }
    QTreeWidget* List() const { return form->Ctl<QTreeWidget>("ListView_IDTable"); }
    QPlainTextEdit* Memo() const { return form->Ctl<QPlainTextEdit>("MM_Rawdata"); }
    QString Value(const char* label) const {
        for (const InfoRow& r : page->ListRows())
            if (r.item == label) return QString::fromLatin1(r.description.c_str());
        return QStringLiteral("<none>");
    }
    // setChecked does not emit clicked, so the tests call CB_RawdataClick themselves after
    // changing the box.
    void SetRaw(bool on) { form->Ctl<QCheckBox>("CB_Rawdata")->setChecked(on); }

    // Declared first and therefore destroyed last, so the simulated drives outlive the form and
    // the pointers below.
    testutil::SimStation station;
    sim::NvmeDrive* drive = nullptr;
    std::unique_ptr<TMainForm> form;
    IdTablePage* page = nullptr;
    plat::MessageSink messages;
};

TEST_F(IdTablePageTest, PortListHoldsThePortsWithDrives) {
    auto* disks = form->Ctl<QComboBox>("ComboBox_DiskIndex");
    ASSERT_EQ(disks->count(), 2);
    EXPECT_EQ(disks->currentIndex(), 0);
    EXPECT_TRUE(form->Ctl<QCheckBox>("CheckBox_IdentifyController")->isChecked());
    EXPECT_TRUE(form->Ctl<QRadioButton>("RadioButton_BinFile")->isChecked());
}

TEST_F(IdTablePageTest, IdentifyControllerShowsTheDriveAndSwitchesToTheDump) {
    drive->Controller().SetIdentity("PRODUCED-SN-0042", "QV5520 Produced Model", "R0905A01");
    page->SpeedButton_IdentifyControllerClick();
    EXPECT_EQ(messages.Count(), 0u);
    EXPECT_EQ(page->IdTableView, IdTablePage::kIdentifyControllerView);
    // The serial number field is 20 characters wide: the 16 given here are followed by four
    // blanks, which the list keeps.
    EXPECT_EQ(Value("Byte 23-4 Serial Number(SN)"), QStringLiteral("PRODUCED-SN-0042    "));
    EXPECT_EQ(Value("Byte 63-24 Model Name(MN)").trimmed(), QStringLiteral("QV5520 Produced Model"));
    EXPECT_FALSE(List()->isHidden());
    EXPECT_TRUE(Memo()->isHidden());

    // the switch reads the drive again and shows the same page as a dump
    SetRaw(true);
    page->CB_RawdataClick();
    EXPECT_EQ(page->IdTableView, IdTablePage::kIdentifyControllerView);
    const QStringList dump = page->DumpLines();
    // 4096 bytes at 16 per line give 256 lines, and the last one starts at 255 * 16 = 4080, which
    // is 0FF0.
    ASSERT_EQ(dump.size(), 256);
    EXPECT_TRUE(dump.last().startsWith(QStringLiteral("0FF0 ")));
    // The serial number starts at byte 4, so the first line has room for only its first 12
    // characters.
    EXPECT_TRUE(dump[0].endsWith(QStringLiteral("PRODUCED-SN-")) || dump[0].contains(QStringLiteral("PRODUC")));
    EXPECT_TRUE(List()->isHidden());
    EXPECT_FALSE(Memo()->isHidden());
}

TEST_F(IdTablePageTest, RawSwitchBeforeAnyViewDoesNothing) {
    SetRaw(true);
    // With no view chosen there is no page to read again, so the switch must neither contact the
    // drive with an error nor fill the list.
    page->CB_RawdataClick();
    EXPECT_EQ(page->IdTableView, IdTablePage::kNoView);
    EXPECT_EQ(messages.Count(), 0u);
    EXPECT_EQ(List()->topLevelItemCount(), 0);
}

TEST_F(IdTablePageTest, NoPortNoMessageAndMissingDriveIsDiskNull) {
    // An empty list means no port is selected, which the handler passes over silently, unlike a
    // selected port whose drive is gone.
    form->Ctl<QComboBox>("ComboBox_DiskIndex")->clear();
    page->SpeedButton_GetSmartClick();
    EXPECT_EQ(messages.Count(), 0u);

    // Fills the port list again, so that the next read succeeds and leaves a page that the failing
    // one must not disturb.
    page->ShowIDTableInit();
    page->SpeedButton_GetSmartClick();
    ASSERT_EQ(page->IdTableView, IdTablePage::kSmartView);
    const int rows = List()->topLevelItemCount();
    // Replaces the page's port lookup: the port stays selected in the list but no longer yields a
    // device.
    page->PortDevice = [](int) -> QV5520RN* { return nullptr; };
    page->SpeedButton_IdentifyNamespaceClick();
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Last().caption, QStringLiteral("Disk Null Error"));
    EXPECT_EQ(messages.Last().text, QStringLiteral("Disk is null, maybe disconnect, please rescan again"));
    EXPECT_EQ(page->IdTableView, IdTablePage::kSmartView);  // the page is unchanged
    EXPECT_EQ(List()->topLevelItemCount(), rows);
}

TEST_F(IdTablePageTest, FailedReadsLeaveThePage) {
    // A page has to be open first; its view and row count are what each failed read below must
    // leave untouched.
    page->SpeedButton_GetSmartClick();
    const int rows = List()->topLevelItemCount();
    // Each case pairs a button handler with the command opcode it depends on. Two handlers can
    // share an opcode, as both Identify reads do with 0x06, so the message text is what tells them
    // apart.
    struct Case {
        std::function<void(IdTablePage&)> handler;
        int opcode;
        const char* text;
    };
    const Case cases[] = {
        {std::mem_fn(&IdTablePage::SpeedButton_IdentifyControllerClick), 0x06, "Read Identify Controller command fail!"},
        {std::mem_fn(&IdTablePage::SpeedButton_IdentifyNamespaceClick), 0x06, "Read Identify Namespace command fail!"},
        {std::mem_fn(&IdTablePage::SpeedButton_GetC6PageClick), 0x02, "Read C6 Page command fail!"},
        {std::mem_fn(&IdTablePage::SpeedButton_GetEraseCntClick), 0xC2, "Read Flash ID command fail!"},
        {std::mem_fn(&IdTablePage::Button_GetMPInfoClick), 0xC2, "Read Lightswitch command fail!"},
    };
    for (const Case& c : cases) {
        // Drops the previous case's rule, so that each handler meets only the failure of its own
        // opcode.
        drive->Faults().Clear();
        drive->Faults().Add(sim::FaultRule::NvmeStatus(c.opcode, 0, 0x02));
        messages.Clear();
        c.handler(*page);
        ASSERT_EQ(messages.Count(), 1u) << c.text;
        EXPECT_EQ(messages.Last().caption, QStringLiteral("Command Error"));
        EXPECT_EQ(messages.Last().text, QLatin1String(c.text));
        EXPECT_EQ(messages.Last().flags, 16);
        EXPECT_EQ(page->IdTableView, IdTablePage::kSmartView);
        EXPECT_EQ(List()->topLevelItemCount(), rows);
    }
}

TEST_F(IdTablePageTest, EraseCountsNeedIspModeAndShowBadBlocks) {
    // In ROM mode the handler must stop with a mode message of its own instead of reporting a
    // failed command.
    drive->Firmware().SetMode(sim::RunMode::Rom);
    page->SpeedButton_GetEraseCntClick();
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Last().caption, QStringLiteral("FW Mode Error"));
    EXPECT_EQ(messages.Last().text, QStringLiteral("It's not ISP mode!"));

    drive->Firmware().SetMode(sim::RunMode::Isp);
    messages.Clear();
    page->SpeedButton_GetEraseCntClick();
    EXPECT_EQ(messages.Count(), 0u);
    EXPECT_EQ(page->IdTableView, IdTablePage::kEraseCountView);
    // The list has as many rows as the erase count read has bytes. Block 7 shows that a bad block
    // gets a text in place of a count.
    EXPECT_EQ(List()->topLevelItemCount(), 4096);
    EXPECT_EQ(Value("Block 7"), QStringLiteral("Marked Bad or no exist"));
    EXPECT_EQ(Value("Block 0"), QStringLiteral("3"));
}

// The list and the hex dump hide the PSID and MSID alike (but their last four
// characters) until "Show PSID/MSID" is ticked; the dump hides the PSID's mask bytes too.
TEST_F(IdTablePageTest, MpInfoSecretsAreMaskedUntilRevealed) {
    EXPECT_TRUE(form->Ctl("Button_GetMPInfo")->isHidden());
    page->ShowMpInfoButton();
    EXPECT_FALSE(form->Ctl("Button_GetMPInfo")->isHidden());
    // Builds the image the drive will hold: the MSID in plain text at 0x13D0, eight mask bytes at
    // 0x1378 and the masked PSID at 0x13E0.
    std::vector<uint8_t> image(8192, 0);
    const std::string msid = "MSID-SECRET-7788";
    const std::string psid = "PSID-0123456789-ABCDEFGHIJ-KLMNO";
    const uint8_t mask[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x08};
    std::copy(msid.begin(), msid.end(), image.begin() + 0x13D0);
    std::copy(mask, mask + 8, image.begin() + 0x1378);
    // The mask repeats every eight characters: the first, P (0x50), is stored as 0x50 ^ 0x11 =
    // 0x41, and the ninth uses 0x11 again. The 32 characters fill exactly two dump lines, 13E0 and
    // 13F0.
    for (size_t i = 0; i < psid.size(); ++i) image[0x13E0 + i] = uint8_t(psid[i] ^ mask[i % 8]);
    ASSERT_EQ(PortDevices[0].VendorWriteMpInfo(image.data(), uint32_t(image.size())), 0);
    page->Button_GetMPInfoClick();
    ASSERT_EQ(page->IdTableView, IdTablePage::kMpInfoView);
    // Of 16 characters the first 12 are starred; of the PSID's 32, the first 28.
    EXPECT_EQ(Value("MSID"), QStringLiteral("************7788"));
    EXPECT_EQ(Value("PSID"), QStringLiteral("****************************LMNO"));

    // A dump line: its offset, 16 hex bytes, then the bytes as characters.
    auto dumpText = [this](int offset) {
        // The offset is matched as four upper-case digits and a blank, such as "13D0 ", and the
        // last 16 characters of the line are its text column.
        for (const QString& line : page->DumpLines())
            if (line.startsWith(QStringLiteral("%1 ").arg(offset, 4, 16, QLatin1Char('0')).toUpper())) return line.right(16);
        return QStringLiteral("<none>");
    };
    SetRaw(true);
    page->CB_RawdataClick();
    EXPECT_EQ(page->DumpLines().size(), 512);
    EXPECT_EQ(dumpText(0x13D0), QStringLiteral("************7788"));
    // The dump shows the PSID unmasked by its XOR bytes: the L at index 28 is stored as 0x4C ^
    // 0x55 = 0x19, which could not appear as a letter if the raw bytes were shown.
    EXPECT_EQ(dumpText(0x13E0) + dumpText(0x13F0), QStringLiteral("****************************LMNO"));
    // The line starts at 0x1370 and the mask at 0x1378, so the mask fills the second half of the
    // text column. Left readable, it would let the PSID be computed from the stored bytes.
    EXPECT_TRUE(dumpText(0x1370).endsWith(QStringLiteral("********"))) << dumpText(0x1370).toStdString();
    const QByteArray folder = qgetenv("MP_GRAB_DIR");
    if (!folder.isEmpty()) {
        form->SetActivePage("TS_IDTable");
        form->show();
        Memo()->verticalScrollBar()->setValue(0x1370 / 16 - 2);
        form->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/mp_info_dump_masked.png"));
    }

    // click() emits the signal as an operator's click does, and the open dump must change from
    // this alone, since no read handler is called before the next checks.
    form->Ctl<QCheckBox>("CheckBox_ShowSecrets")->click();
    EXPECT_EQ(dumpText(0x13D0), QString::fromStdString(msid));
    // Bytes outside the printable range appear as dots: 0x11 and 0x08 do, while 0x22 is a
    // quotation mark and 0x33 the digit 3.
    EXPECT_EQ(dumpText(0x1370).right(8), QStringLiteral(".\"3DUfw."));  // the mask bytes as the drive holds them
    SetRaw(false);
    page->CB_RawdataClick();
    EXPECT_EQ(Value("MSID"), QString::fromStdString(msid));
    EXPECT_EQ(Value("PSID"), QString::fromStdString(psid));
}

TEST_F(IdTablePageTest, FlashMapPanelAndClose) {
    page->SpeedButton_GetSmartClick();
    page->SpeedButton_FlashMapClick();  // the map shows the drive of a checked port button
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Last().text, QStringLiteral("No device selected !!"));
    messages.Clear();
    // The flash map follows the port buttons of the main window, not the port list of this page,
    // so a button has to be checked even though a port is already selected here.
    form->Ctl<QAbstractButton>(QStringLiteral("SBT_Device1"))->setChecked(true);
    page->SpeedButton_FlashMapClick();
    EXPECT_EQ(messages.Count(), 0u);
    EXPECT_FALSE(form->Ctl("PL_FlashMap")->isHidden());
    // The page control is disabled while the map is open, and closing the map has to enable it
    // again.
    EXPECT_FALSE(form->Ctl("PC_Main")->isEnabled());
    // Opening the map empties the list but leaves the view value alone, so a smart view with no
    // rows is a valid state here.
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_EQ(page->IdTableView, IdTablePage::kSmartView);
    const QStringList ch0 = form->Ctl<QPlainTextEdit>("MO_FlashMapCH0")->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(ch0.size(), 4);
    EXPECT_TRUE(ch0[0].startsWith(QStringLiteral("CE0  ")));
    EXPECT_FALSE(ch0[0].contains(QStringLiteral("--")));
    page->BTN_FlashMapCloseClick();
    EXPECT_TRUE(form->Ctl("PL_FlashMap")->isHidden());
    EXPECT_TRUE(form->Ctl("PC_Main")->isEnabled());
}

TEST_F(IdTablePageTest, PageCheckBoxesAreExclusive) {
    auto* smart = form->Ctl<QCheckBox>("CheckBox_GetSamrt");
    smart->click();
    EXPECT_TRUE(smart->isChecked());
    EXPECT_FALSE(form->Ctl<QCheckBox>("CheckBox_IdentifyController")->isChecked());
    // The boxes are not radio buttons: a second click clears the box, and then none is ticked.
    // Saving relies on that state to choose the C6h page.
    smart->click();  // unchecked: nothing else changes
    EXPECT_FALSE(smart->isChecked());
    EXPECT_FALSE(form->Ctl<QCheckBox>("CheckBox_IdentifyController")->isChecked());
}

TEST_F(IdTablePageTest, SavedPagesReadBackEqualToTheDrive) {
    QTemporaryDir dir;
    QString proposed, suffix;
    // Stands in for the file dialog: it records the proposed name and suffix for the checks and
    // puts the file into the temporary folder.
    page->AskSavePath = [&](const QString& p, const QString& s) {
        proposed = p;
        suffix = s;
        return dir.filePath(p + QLatin1Char('.') + s);
    };
    auto readFile = [](const QString& path) {
        QFile f(path);
        // A file that cannot be opened reads as empty, so a save that wrote nothing fails the
        // comparisons below.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // binary: Identify Controller, as the drive returns it
    page->Button_SaveFileClick();
    // the serial number's trailing blanks become "_" in the file name
    EXPECT_EQ(proposed, QStringLiteral("IDPAGE0001") + QString(10, QLatin1Char('_')) + QStringLiteral("_IdentifyControl"));
    EXPECT_EQ(suffix, QStringLiteral("bin"));
    std::vector<uint8_t> identify(4096);
    // The same page is read straight from the port as the reference, so the saved file is compared
    // with the drive and not with what the page displays.
    ASSERT_TRUE(PortDevices[0].NvmeIdentify(identify.data(), 0, true));
    EXPECT_EQ(readFile(dir.filePath(proposed + ".bin")), QByteArray(reinterpret_cast<const char*>(identify.data()), 4096));
    EXPECT_EQ(messages.Last().caption, QStringLiteral("Success"));
    EXPECT_EQ(messages.Last().text, QStringLiteral("Save File Success"));

    // binary: erase counts, 4096 bytes
    form->Ctl<QCheckBox>("CheckBox_GetEraseCnt")->click();
    page->Button_SaveFileClick();
    std::vector<uint8_t> counts(4096);
    ASSERT_EQ(PortDevices[0].VendorReadGlobalEraseCount(counts.data(), 4096), 0);
    EXPECT_EQ(readFile(dir.filePath(proposed + ".bin")), QByteArray(reinterpret_cast<const char*>(counts.data()), 4096));

    // none checked: the C6h page
    form->Ctl<QCheckBox>("CheckBox_GetEraseCnt")->click();
    // The click above cleared the only ticked box, as ticking the erase counts had already cleared
    // Identify Controller.
    page->Button_SaveFileClick();
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("_C6Page")));
    EXPECT_EQ(readFile(dir.filePath(proposed + ".bin")).size(), 1024);

    // text: the list rows as the page shows them
    form->Ctl<QCheckBox>("CheckBox_GetSamrt")->click();
    form->Ctl<QRadioButton>("RadioButton_TextFile")->click();
    page->Button_SaveFileClick();
    EXPECT_EQ(suffix, QStringLiteral("txt"));
    // Saving as text also opens the page in the view, which is why its rows can be compared with
    // the file.
    EXPECT_EQ(page->IdTableView, IdTablePage::kSmartView);
    const std::string text = info::ListText(page->ListRows());
    EXPECT_EQ(readFile(dir.filePath(proposed + ".txt")), QByteArray(text.data(), qsizetype(text.size())));
    EXPECT_EQ(readFile(dir.filePath(proposed + ".txt")).count("\r\n"), 25);

    // a failed read writes nothing and shows no success
    messages.Clear();
    drive->Faults().Add(sim::FaultRule::NvmeStatus(0x02, 0, 0x02));
    // The earlier text save left a file of this name; without removing it, the check that nothing
    // was written would find the old one.
    QFile::remove(dir.filePath(proposed + ".txt"));
    page->Button_SaveFileClick();
    EXPECT_FALSE(QFile::exists(dir.filePath(proposed + ".txt")));
    // Exactly one message proves that the failure was not followed by a success message.
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Last().text, QStringLiteral("Read Smart command fail!"));
}

}  // namespace
