/*
 * Checks how the RDT setting dialog moves values between the [RDT] section of the configuration
 * file, its controls and TestProcedure.RDTBlock. A typical test writes a file, builds the dialog
 * with a set of optional rows, calls FormShow to read the file into the controls, changes some of
 * them, then saves or cancels and reads file and record back. The chosen rows decide both which
 * keys take part and, through ComputeRdtLayout, where the controls stand. The program-time keys
 * are the exception to the usual path: FormShow already stores them in the record when their row
 * is shown.
 */
#include <QButtonGroup>
#include <QTest>

#include "common/layout_check.h"
#include "mainwindow/dialogs/rdt_setting.h"
#include "dialog_fixture.h"

namespace {

// Turns on all the optional rows, the opposite of a default RdtOptionalRows, which shows none. A
// new optional row has to be set here as well, or the tests of the full dialog will not cover it.
RdtOptionalRows AllRows() {
    RdtOptionalRows r;
    r.wdBist = r.disableThermal = r.bypassReadLoop = r.tProg = r.debug = true;
    r.retry = r.testModeB4 = r.nandDelay = r.eraseDisturbance = true;
    return r;
}

// The helpers reach the controls by object name, so the names in the dialog are part of what these
// tests rely on: renaming a control breaks its lookups here.
class RdtSettingTest : public DialogTest {
protected:
    // findChild gives null when either the name or the type does not match. The EXPECT only
    // records the failure, so the name is in the log before the caller uses the pointer.
    template <class T>
    T* C(TFM_RDTSetting& d, const char* name) {
        T* w = d.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    int Index(TFM_RDTSetting& d, const char* name) { return C<QComboBox>(d, name)->currentIndex(); }
    bool Checked(TFM_RDTSetting& d, const char* name) { return C<QCheckBox>(d, name)->isChecked(); }
    QString Text(TFM_RDTSetting& d, const char* name) { return C<QLineEdit>(d, name)->text(); }
};

// FormShow is not called here, so the items and selections are those the constructor makes. They
// differ from what reading a file without keys gives: the SLC ECC list starts at 1 here but goes
// to 30 on reading.
TEST_F(RdtSettingTest, ListsHoldTheirItems) {
    TFM_RDTSetting d(AllRows());
    // In these lists the index is the value itself, with entry 0 included in the count: 128 loop
    // entries run from 0 to 127, and 67 ECC entries end at "66 bits". For the two-entry list the
    // second and the last text are the same.
    struct Case {
        const char* name;
        int count;
        int initial;
        const char* second;
        const char* last;
    };
    const Case cases[] = {
        {"ComboBox_RDTReferenceMode", 2, 0, "1. No Ref Mode", "1. No Ref Mode"},
        {"ComboBox_RDTSLCLoop", 128, 1, "1", "127"},
        {"ComboBox_RDTTLCLoop", 128, 1, "1", "127"},
        {"ComboBox_RDT_SLC_ECCTH", 67, 1, "1 bits", "66 bits"},
        {"ComboBox_RDT_TLC_ECCTH", 131, 1, "1 bits", "130 bits"},
        {"ComboBox_RDTTemperatureTH", 101, 0, "1 'C", "100 'C"},
        {"ComboBox_RDTTotalFailTH", 256, 0, "1 Counts", "255 Counts"},
        {"ComboBox_RDTEraseFailTH", 256, 0, "1 Counts", "255 Counts"},
        {"ComboBox_RDTProgramFailTH", 256, 0, "1 Counts", "255 Counts"},
        {"ComboBox_RDTReadFailTH", 256, 0, "1 Counts", "255 Counts"},
    };
    for (const Case& c : cases) {
        auto* box = C<QComboBox>(d, c.name);
        EXPECT_EQ(box->count(), c.count) << c.name;
        EXPECT_EQ(box->currentIndex(), c.initial) << c.name;
        EXPECT_EQ(box->itemText(1), QString::fromLatin1(c.second)) << c.name;
        EXPECT_EQ(box->itemText(box->count() - 1), QString::fromLatin1(c.last)) << c.name;
    }
    EXPECT_EQ(C<QComboBox>(d, "ComboBox_RDTTemperatureTH")->itemText(0), QStringLiteral("Don't Care"));
    EXPECT_EQ(C<QComboBox>(d, "ComboBox_RDTSLCLoop")->itemText(0), QStringLiteral("Disable"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("RDT Setting"));
}

TEST_F(RdtSettingTest, FileWithoutSectionShowsDefaultsAndStoresProgramTimeKeys) {
    WriteConfig("[TESTPROCEDURE]\r\nFlashPartNum=X\r\n");
    // Neither a default nor a value in the file, so finding 1 there after FormShow proves that
    // opening the dialog wrote to the record.
    TestProcedure.RDTBlock.SLCBlockNum = 77;
    TFM_RDTSetting d(AllRows());
    d.FormShow();
    EXPECT_TRUE(d.IniFilePath().endsWith(QStringLiteral("Config\\Test.ini")));
    EXPECT_EQ(Index(d, "ComboBox_RDTReferenceMode"), 0);
    EXPECT_EQ(Index(d, "ComboBox_RDTSLCLoop"), 1);
    EXPECT_EQ(Index(d, "ComboBox_RDTTLCLoop"), 1);
    // The constructor had selected 1 in this list and the next, so 30 and 100 show that the
    // defaults for missing keys were applied.
    EXPECT_EQ(Index(d, "ComboBox_RDT_SLC_ECCTH"), 30);
    EXPECT_EQ(Index(d, "ComboBox_RDT_TLC_ECCTH"), 100);
    EXPECT_TRUE(C<QRadioButton>(d, "RadioButton_RDTReadWriteSeq0")->isChecked());
    EXPECT_TRUE(Checked(d, "CheckBox_RDTErase"));
    EXPECT_TRUE(Checked(d, "CheckBox_RDTProgram"));
    EXPECT_TRUE(Checked(d, "CheckBox_RDTRead"));
    EXPECT_FALSE(Checked(d, "CB_EraseDisturbance"));
    // Available because its two conditions, Erase and Read, are both ticked by default.
    EXPECT_TRUE(C<QCheckBox>(d, "CB_EraseDisturbance")->isEnabled());
    for (const char* name : {"ComboBox_RDTTemperatureTH", "ComboBox_RDTTotalFailTH", "ComboBox_RDTEraseFailTH",
                             "ComboBox_RDTProgramFailTH", "ComboBox_RDTReadFailTH"})
        EXPECT_EQ(Index(d, name), 0) << name;
    EXPECT_EQ(Text(d, "EDT_DisableRDTThermalThrottle"), QStringLiteral("25"));
    EXPECT_EQ(Text(d, "EDT_BypassReadLoop"), QStringLiteral("2"));
    EXPECT_EQ(Text(d, "EDT_SlcDelayMin"), QStringLiteral("0"));
    EXPECT_EQ(Text(d, "EDT_TlcDelayMin"), QStringLiteral("0"));
    EXPECT_EQ(Text(d, "Edit_RDTTestBlockCount"), QStringLiteral("0"));
    EXPECT_EQ(Text(d, "EDT_SlcBlkNum"), QStringLiteral("1"));
    EXPECT_EQ(Text(d, "EDT_TlcBlkNum"), QStringLiteral("1"));
    EXPECT_EQ(Text(d, "EDT_SlctProgTH"), QStringLiteral("0"));
    // Opening stored the program-time keys into the record.
    EXPECT_EQ(TestProcedure.RDTBlock.SLCBlockNum, 1);
    EXPECT_EQ(TestProcedure.RDTBlock.TLCBlockNum, 1);
    // Nothing was written.
    EXPECT_EQ(ConfigBytes(), QByteArray("[TESTPROCEDURE]\r\nFlashPartNum=X\r\n"));
}

// Three rules are at work. A loop outside 0 to 127 falls back to 1, so both 200 and -1 give 1. A
// threshold past the end of its list, such as 80 bits where 66 is the last, selects nothing. A
// number in an edit goes to the nearest limit: 10 becomes 25, 95 becomes 90, 1 becomes 2 and 300
// becomes 255.
TEST_F(RdtSettingTest, ValuesOutsideTheirRangeAreClampedOrLeaveNoSelection) {
    struct Case {
        const char* file;
        const char* control;
        int index;         // list index expected, or -2 for an edit
        const char* text;  // edit text expected
    };
    const Case cases[] = {
        {"SLCLoop=200", "ComboBox_RDTSLCLoop", 1, nullptr},
        {"SLCLoop=-1", "ComboBox_RDTSLCLoop", 1, nullptr},
        {"TLCLoop=127", "ComboBox_RDTTLCLoop", 127, nullptr},
        {"TLCLoop=0", "ComboBox_RDTTLCLoop", 0, nullptr},
        {"SLCECCBitTH=80", "ComboBox_RDT_SLC_ECCTH", -1, nullptr},
        {"TotalFailTH=256", "ComboBox_RDTTotalFailTH", -1, nullptr},
        {"DisableThermalThrottleTemperature=10", "EDT_DisableRDTThermalThrottle", -2, "25"},
        {"DisableThermalThrottleTemperature=50", "EDT_DisableRDTThermalThrottle", -2, "50"},
        {"DisableThermalThrottleTemperature=95", "EDT_DisableRDTThermalThrottle", -2, "90"},
        {"RdtTestModeLoop=1", "EDT_BypassReadLoop", -2, "2"},
        {"RdtTestModeLoop=300", "EDT_BypassReadLoop", -2, "255"},
    };
    for (const Case& c : cases) {
        WriteConfig(QByteArray("[RDT]\r\n") + c.file + "\r\n");
        // A new dialog for each case, so a selection left by one file cannot hide that the next
        // was not applied.
        TFM_RDTSetting d(AllRows());
        d.FormShow();
        // The mark for an edit is -2 because -1 is itself an expected result: a list with nothing
        // selected.
        if (c.index == -2)
            EXPECT_EQ(Text(d, c.control), QString::fromLatin1(c.text)) << c.file;
        else
            EXPECT_EQ(Index(d, c.control), c.index) << c.file;
    }
}

TEST_F(RdtSettingTest, SaveWritesClampedLoopAndMinusOneForAnEmptyList) {
    // One value of each kind: a loop that is replaced on reading, a threshold with no matching
    // entry, and a sequence that matches neither radio button.
    WriteConfig("[RDT]\r\nSLCLoop=200\r\nSLCECCBitTH=80\r\nReadWriteSeq=5\r\n");
    TFM_RDTSetting d(AllRows());
    d.FormShow();
    EXPECT_FALSE(C<QRadioButton>(d, "RadioButton_RDTReadWriteSeq0")->isChecked());
    EXPECT_FALSE(C<QRadioButton>(d, "RadioButton_RDTReadWriteSeq1")->isChecked());
    // An empty threshold list or an unset radio pair does not stop the save; both go out as -1.
    // Only a loop list without a selection is refused.
    ASSERT_TRUE(d.Button_SaveRDTSettingClick());
    const plat::IniFile ini = Ini();
    // The default of 99 occurs in none of the expected results, so a key missing from the file
    // cannot pass for a saved one.
    EXPECT_EQ(ini.ReadInteger("RDT", "SLCLoop", 99), 1);
    EXPECT_EQ(ini.ReadInteger("RDT", "SLCECCBitTH", 99), -1);
    EXPECT_EQ(ini.ReadInteger("RDT", "ReadWriteSeq", 99), -1);
    EXPECT_EQ(TestProcedure.RDTBlock.SLCECCBitTH, -1);
    EXPECT_EQ(TestProcedure.RDTBlock.SLCLoop, 1);
}

// No file is written first, so the section read back holds only what the save put there, in the
// order it did so.
TEST_F(RdtSettingTest, SaveWritesEveryShownKeyInItsOrderAndStoresTheRecord) {
    TFM_RDTSetting d(AllRows());
    d.FormShow();
    C<QComboBox>(d, "ComboBox_RDTReferenceMode")->setCurrentIndex(1);
    C<QComboBox>(d, "ComboBox_RDTTLCLoop")->setCurrentIndex(5);
    C<QComboBox>(d, "ComboBox_RDTReadFailTH")->setCurrentIndex(9);
    C<QRadioButton>(d, "RadioButton_RDTReadWriteSeq1")->setChecked(true);
    C<QCheckBox>(d, "CB_EraseDisturbance")->setChecked(true);
    C<QCheckBox>(d, "CB_RdtTestModeB4")->setChecked(true);
    // The value has to reach both the file and the record whole; a signed 16-bit field on the way
    // would turn it into -1.
    C<QLineEdit>(d, "EDT_TlctBersTH")->setText("65535");
    C<QLineEdit>(d, "Edit_RDTTestBlockCount")->setText("1234");
    C<QCheckBox>(d, "CB_TlcTProg")->setChecked(true);
    ASSERT_TRUE(d.Button_SaveRDTSettingClick());
    EXPECT_EQ(d.result(), QDialog::Accepted);

    // All 33 keys with every row shown. The first 15 apart from EraseDisturbance are the 14
    // written whatever rows are chosen; the others depend on an optional row. A new key has to be
    // entered here at the place where the save writes it.
    const QStringList expected = {
        "RefMode", "SLCLoop", "TLCLoop", "SLCECCBitTH", "TLCECCBitTH", "ReadWriteSeq", "Erase", "Program", "Read",
        "EraseDisturbance", "TemperatureTH", "TotalFailTH", "EraseFailTH", "ProgramFailTH", "ReadFailTH",
        "EnableWDBIST", "DisableThermalThrottle", "DisableThermalThrottleTemperature", "RdtTestMode",
        "RdtTestModeLoop", "RdtTestModeB4", "RdtRetryEnable", "RdtSlcDelayMin", "RdtTlcDelayMin", "TestBlockCnt",
        "SLCTProgEnable", "TLCTProgEnable", "SLCBlockNum", "TLCBlockNum", "SLCTProgTH", "TLCTProgTH",
        "SLCTProgBersTH", "TLCTProgBersTH"};
    const plat::IniFile ini = Ini();
    EXPECT_EQ(ini.ReadSection("RDT"), expected);
    EXPECT_EQ(ini.ReadSections(), QStringList{"RDT"});
    // Read as text, not as numbers, to check the exact form in which the values stand in the file.
    EXPECT_EQ(ini.ReadString("RDT", "RefMode", ""), "1");
    EXPECT_EQ(ini.ReadString("RDT", "TLCLoop", ""), "5");
    EXPECT_EQ(ini.ReadString("RDT", "ReadWriteSeq", ""), "1");
    EXPECT_EQ(ini.ReadString("RDT", "Erase", ""), "1");
    EXPECT_EQ(ini.ReadString("RDT", "EraseDisturbance", ""), "1");
    EXPECT_EQ(ini.ReadString("RDT", "ReadFailTH", ""), "9");
    EXPECT_EQ(ini.ReadString("RDT", "RdtTestModeB4", ""), "1");
    EXPECT_EQ(ini.ReadString("RDT", "TestBlockCnt", ""), "1234");
    EXPECT_EQ(ini.ReadString("RDT", "TLCTProgEnable", ""), "1");
    EXPECT_EQ(ini.ReadString("RDT", "TLCTProgBersTH", ""), "65535");

    const RDTBlockStruct& r = TestProcedure.RDTBlock;
    EXPECT_EQ(r.RefMode, 1);
    EXPECT_EQ(r.TLCLoop, 5);
    // Not touched by the test: the default that FormShow put into the control is saved like a
    // value the operator chose. The same goes for the 25 and the 2 below.
    EXPECT_EQ(r.SLCECCBitTH, 30);
    EXPECT_EQ(r.ReadWriteSeq, 1);
    EXPECT_EQ(r.EraseDisturbance, 1);
    EXPECT_EQ(r.ReadFailTH, 9);
    EXPECT_EQ(r.RdtTestModeB4, 1);
    EXPECT_EQ(r.DisableThermalThrottleTemperature, 25);
    EXPECT_EQ(r.RdtTestModeLoop, 2);
    EXPECT_EQ(r.TLCTProgEnable, 1);
    EXPECT_EQ(r.TLCTProgBersTH, 65535);
    // The block count is kept in the record as characters, hence the string comparison.
    EXPECT_STREQ(r.TestBlockCnt, "1234");
}

TEST_F(RdtSettingTest, HiddenRowsAreNeitherReadNorWritten) {
    // The seven keys here all belong to optional rows and have values unlike the defaults, so both
    // reading them and overwriting them would show.
    WriteConfig("[RDT]\r\nEnableWDBIST=1\r\nSLCTProgEnable=1\r\nSLCBlockNum=44\r\nEraseDisturbance=1\r\n"
                "RdtTestModeLoop=9\r\nRdtSlcDelayMin=5\r\nTestBlockCnt=77\r\n");
    // Unlike the 44 in the file and the 1 in the control, so it is clear which of the three a
    // later value came from.
    TestProcedure.RDTBlock.SLCBlockNum = 3;
    TestProcedure.RDTBlock.EraseDisturbance = 1;
    TFM_RDTSetting d{RdtOptionalRows{}};
    d.FormShow();
    for (const char* name : {"CheckBox_EnableWDBist", "PL_DisableThermal", "PL_BypassReadLoop", "GB_tProg",
                             "GB_TestBlockCount", "CB_RetryEnable", "CB_RdtTestModeB4", "PL_SlcDelayMin",
                             "PL_TlcDelayMin", "CB_EraseDisturbance"})
        EXPECT_TRUE(C<QWidget>(d, name)->isHidden()) << name;
    // The file says 1, yet the hidden box stays off and the block field keeps its initial 1
    // instead of 44: neither key was read.
    EXPECT_FALSE(Checked(d, "CheckBox_EnableWDBist"));
    EXPECT_EQ(Text(d, "EDT_SlcBlkNum"), QStringLiteral("1"));
    // With the program-time row hidden, opening does not store those keys in the record either.
    EXPECT_EQ(TestProcedure.RDTBlock.SLCBlockNum, 3);

    ASSERT_TRUE(d.Button_SaveRDTSettingClick());
    const plat::IniFile ini = Ini();
    // The gated keys keep what the file held; the record's gated fields too.
    EXPECT_EQ(ini.ReadString("RDT", "SLCBlockNum", ""), "44");
    EXPECT_EQ(ini.ReadString("RDT", "EraseDisturbance", ""), "1");
    EXPECT_EQ(ini.ReadString("RDT", "RdtTestModeLoop", ""), "9");
    EXPECT_EQ(ini.ReadString("RDT", "TestBlockCnt", ""), "77");
    // A hidden row must not add its key to a file that lacked it, just as it must not change one
    // that is there.
    EXPECT_FALSE(ini.ValueExists("RDT", "RdtRetryEnable"));
    EXPECT_FALSE(ini.ValueExists("RDT", "DisableThermalThrottle"));
    EXPECT_EQ(TestProcedure.RDTBlock.SLCBlockNum, 3);
    EXPECT_EQ(TestProcedure.RDTBlock.EraseDisturbance, 1);
    EXPECT_EQ(ini.ReadSection("RDT").size(), 7 + 14);  // the file's keys and the 14 always shown
}

TEST_F(RdtSettingTest, CancelLeavesFileAndRecordAsOpened) {
    const QByteArray file = "[RDT]\r\nSLCLoop=7\r\nSLCBlockNum=12\r\nTLCTProgTH=300\r\n";
    WriteConfig(file);
    // The loop has a different value in each place, 3 in the record, 7 in the file and 9 in the
    // list, so the checks can tell which of them survived.
    TestProcedure.RDTBlock.SLCLoop = 3;
    TFM_RDTSetting d(AllRows());
    d.FormShow();
    C<QComboBox>(d, "ComboBox_RDTSLCLoop")->setCurrentIndex(9);
    C<QLineEdit>(d, "EDT_SlcBlkNum")->setText("99");
    d.Button_RDTCancelClick();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(ConfigBytes(), file);
    EXPECT_EQ(TestProcedure.RDTBlock.SLCLoop, 3);
    // The program-time fields hold the file's values stored by the read.
    EXPECT_EQ(TestProcedure.RDTBlock.SLCBlockNum, 12);
    // This field was not edited at all: its 300 got into the record through FormShow alone, and
    // Cancel does not take it back.
    EXPECT_EQ(TestProcedure.RDTBlock.TLCTProgTH, 300);
    // The next show reads the file again.
    d.FormShow();
    // The same dialog object is shown twice, so the abandoned 9 and 99 have to give way to the
    // file's 7 and 12.
    EXPECT_EQ(Index(d, "ComboBox_RDTSLCLoop"), 7);
    EXPECT_EQ(Text(d, "EDT_SlcBlkNum"), QStringLiteral("12"));
}

TEST_F(RdtSettingTest, ReadFollowsProgramAndEraseDisturbanceFollowsEraseAndRead) {
    // The file contradicts itself: Read and EraseDisturbance are on while Program is off. On
    // opening, the dependency wins over the stored values and both boxes come up cleared and
    // disabled. Erase is not given and so stays on by default.
    WriteConfig("[RDT]\r\nProgram=0\r\nRead=1\r\nEraseDisturbance=1\r\n");
    TFM_RDTSetting d(AllRows());
    d.FormShow();
    auto* read = C<QCheckBox>(d, "CheckBox_RDTRead");
    auto* disturbance = C<QCheckBox>(d, "CB_EraseDisturbance");
    EXPECT_FALSE(read->isChecked());
    EXPECT_FALSE(read->isEnabled());
    EXPECT_FALSE(disturbance->isChecked());
    EXPECT_FALSE(disturbance->isEnabled());

    C<QCheckBox>(d, "CheckBox_RDTProgram")->setChecked(true);
    EXPECT_TRUE(read->isEnabled());
    read->setChecked(true);
    // Erase is already ticked by default, so ticking Read fulfils the second of the two
    // conditions.
    EXPECT_TRUE(disturbance->isEnabled());
    disturbance->setChecked(true);
    // Unchecking "Program" unchecks "Read", which unchecks "Erase disturbance".
    C<QCheckBox>(d, "CheckBox_RDTProgram")->setChecked(false);
    EXPECT_FALSE(read->isChecked());
    EXPECT_FALSE(read->isEnabled());
    EXPECT_FALSE(disturbance->isChecked());
    EXPECT_FALSE(disturbance->isEnabled());

    ASSERT_TRUE(d.Button_SaveRDTSettingClick());
    // Boxes cleared by the dependency are saved as 0, replacing the 1 that the file held for both.
    EXPECT_EQ(Ini().ReadString("RDT", "Read", ""), "0");
    EXPECT_EQ(Ini().ReadString("RDT", "EraseDisturbance", ""), "0");
}

TEST_F(RdtSettingTest, SaveWithoutALoopShowsTheErrorAndWritesNothing) {
    TFM_RDTSetting d(AllRows());
    d.FormShow();
    // Deselected by hand, because reading a file cannot lead here: a loop out of range is replaced
    // by 1.
    C<QComboBox>(d, "ComboBox_RDTTLCLoop")->setCurrentIndex(-1);
    EXPECT_FALSE(d.Button_SaveRDTSettingClick());
    EXPECT_EQ(messages_.Last().caption, QStringLiteral("Error"));
    EXPECT_EQ(messages_.Last().text, QStringLiteral("RDT SLC/TLC Test Loop is wrong, Please check it"));
    // The loops are checked before anything is written, so a refused save does not even create the
    // file.
    EXPECT_FALSE(QFile::exists(ConfigPath()));
}

TEST_F(RdtSettingTest, RefusedWriteStopsAndKeepsTheDialogOpen) {
    // Set before the dialog is built. Opening still works, with defaults, as the lack of a file is
    // not an error on reading; only the save meets the missing folder.
    configName_ = QStringLiteral("Missing/Deeper");  // a folder that does not exist
    TFM_RDTSetting d(AllRows());
    d.FormShow();
    C<QComboBox>(d, "ComboBox_RDTReferenceMode")->setCurrentIndex(1);
    C<QComboBox>(d, "ComboBox_RDTSLCLoop")->setCurrentIndex(4);
    EXPECT_FALSE(d.Button_SaveRDTSettingClick());
    EXPECT_TRUE(messages_.Last().text.startsWith(QStringLiteral("Unable to write to")));
    // One message for the whole save, not one for each of its keys.
    EXPECT_EQ(messages_.Count(), 1u);
    // The save is one rewrite: refused, it leaves no file behind; the record
    // holds the dialog's values, as after a refused single write.
    EXPECT_FALSE(QFile::exists(ConfigPath()));
    EXPECT_EQ(TestProcedure.RDTBlock.RefMode, 1);
    EXPECT_EQ(TestProcedure.RDTBlock.SLCLoop, 4);
}

TEST_F(RdtSettingTest, ListsTakeNoKeysButTheReferenceList) {
    TFM_RDTSetting d(AllRows());
    auto* loop = C<QComboBox>(d, "ComboBox_RDTSLCLoop");
    // An ordinary combo box would go to the next entry on Down and to the entry "5" on the digit.
    // The list has to ignore both and stay at its initial 1.
    QTest::keyClick(loop, Qt::Key_Down);
    QTest::keyClick(loop, Qt::Key_5);
    EXPECT_EQ(loop->currentIndex(), 1);
    auto* ref = C<QComboBox>(d, "ComboBox_RDTReferenceMode");
    QTest::keyClick(ref, Qt::Key_Down);
    EXPECT_EQ(ref->currentIndex(), 1);
}

TEST_F(RdtSettingTest, NumericFieldsFollowTheirRange) {
    TFM_RDTSetting d(AllRows());
    auto* th = C<QLineEdit>(d, "EDT_SlctProgTH");
    th->setText("6553");
    // Puts the cursor at the end, so the next digit is appended: a 6 would make 65536, over the
    // limit, and is refused, while a 5 makes 65535 and is taken.
    th->setCursorPosition(4);
    QTest::keyClick(th, Qt::Key_6);
    EXPECT_EQ(th->text(), QStringLiteral("6553"));
    QTest::keyClick(th, Qt::Key_5);
    EXPECT_EQ(th->text(), QStringLiteral("65535"));
    QTest::keyClick(th, Qt::Key_A);
    QTest::keyClick(th, Qt::Key_Minus);
    EXPECT_EQ(th->text(), QStringLiteral("65535"));

    auto* blocks = C<QLineEdit>(d, "EDT_SlcBlkNum");
    blocks->clear();
    // The field takes four digits; the 5 and the 6 are dropped as they are typed.
    QTest::keyClicks(blocks, "123456");
    EXPECT_EQ(blocks->text(), QStringLiteral("1234"));

    // The range is applied in two stages: keys are filtered while typing, but a value may be too
    // low or empty until the field is left. These cases cover the second stage, where an empty or
    // low entry becomes the lower limit and "007" is rewritten as "7".
    struct ExitCase {
        const char* field;
        const char* typed;
        const char* after;
    };
    const ExitCase exits[] = {
        {"EDT_BypassReadLoop", "", "2"},
        {"EDT_BypassReadLoop", "1", "2"},
        {"EDT_BypassReadLoop", "200", "200"},
        {"EDT_DisableRDTThermalThrottle", "7", "25"},
        {"EDT_SlcDelayMin", "", "0"},
        {"EDT_SlcDelayMin", "007", "7"},
    };
    for (const ExitCase& e : exits) {
        auto* edit = C<QLineEdit>(d, e.field);
        // setText does not go through the key filter, so the field can hold texts that only the
        // exit rule can correct.
        edit->setText(QString::fromLatin1(e.typed));
        QTest::keyClick(edit, Qt::Key_Return);  // Enter runs the exit rule
        EXPECT_EQ(edit->text(), QString::fromLatin1(e.after)) << e.field << " " << e.typed;
    }
    // Leaving the field applies it too.
    auto* loop = C<QLineEdit>(d, "EDT_BypassReadLoop");
    loop->setText("");
    // The event is sent straight to the field, so the test does not depend on the window system
    // really giving it the focus and taking it away.
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(loop, &out);
    EXPECT_EQ(loop->text(), QStringLiteral("2"));
}

// The two columns stack separately from 172 down, and a row that is off takes no height, so those
// below it move up. The buttons then go to the lower of two places: 12 below the right column or
// 22 above the end of the left one.
TEST_F(RdtSettingTest, OptionalRowsStackAndSizeTheForm) {
    const RdtLayout all = ComputeRdtLayout(AllRows());
    EXPECT_EQ(all.wdBistTop, 172);
    EXPECT_EQ(all.disableThermalTop, 196);
    EXPECT_EQ(all.bypassReadLoopTop, 224);
    EXPECT_EQ(all.tProgTop, 252);
    EXPECT_EQ(all.debugTop, 372);
    // Left column: 172 + 24 + 28 + 28 + 120 + 46 = 418.
    EXPECT_EQ(all.leftEnd, 418);
    EXPECT_EQ(all.retryTop, 172);
    EXPECT_EQ(all.testModeB4Top, 196);
    EXPECT_EQ(all.nandDelayTop, 220);
    // Right column: 172 + 24 + 24 + 56 = 276, the last step being two delay rows of 28 each.
    EXPECT_EQ(all.rightEnd, 276);
    // The left column decides here: 418 - 22 = 396 against 276 + 12 = 288. The group then ends 32
    // below the buttons' top, at 428, and the form adds another 50, giving 478.
    EXPECT_EQ(all.saveTop, 396);
    EXPECT_EQ(all.groupHeight, 428);
    EXPECT_EQ(all.formHeight, 478);

    RdtOptionalRows some;
    some.tProg = true;
    some.retry = some.testModeB4 = some.nandDelay = true;
    const RdtLayout l = ComputeRdtLayout(some);
    EXPECT_EQ(l.tProgTop, 172);
    // The debug row is off: its top is still computed, as 172 + 120, but it adds nothing, so the
    // column ends at the same 292.
    EXPECT_EQ(l.debugTop, 292);
    EXPECT_EQ(l.leftEnd, 292);
    EXPECT_EQ(l.rightEnd, 276);
    EXPECT_EQ(l.saveTop, 288);  // right column end + 12 wins over 292 - 22
    EXPECT_EQ(l.groupHeight, 320);
    EXPECT_EQ(l.formHeight, 370);

    const RdtLayout none = ComputeRdtLayout(RdtOptionalRows{});
    // Both columns are empty and end at 172, so the right one decides: 172 + 12 = 184, and 184 +
    // 32 + 50 = 266.
    EXPECT_EQ(none.saveTop, 184);
    EXPECT_EQ(none.formHeight, 266);

    // The dialog places its controls by these numbers.
    TFM_RDTSetting d(some);
    EXPECT_EQ(C<QWidget>(d, "GB_tProg")->y(), 172);
    // The delay rows start at the nandDelay top of 220, the second one 28 further down.
    EXPECT_EQ(C<QWidget>(d, "PL_SlcDelayMin")->y(), 220);
    EXPECT_EQ(C<QWidget>(d, "PL_TlcDelayMin")->y(), 248);
    EXPECT_EQ(C<QWidget>(d, "Button_SaveRDTSetting")->y(), 288);
    EXPECT_EQ(C<QWidget>(d, "Button_RDTCancel")->y(), 288);
    EXPECT_EQ(C<QWidget>(d, "GB_TestOption")->height(), 320);
    EXPECT_EQ(d.width(), 714);
    // The computed height includes the window frame, while height() is the inner part only, so the
    // frame is taken off. For the full form this is 478 down to 440.
    EXPECT_EQ(d.height(), 370 - RdtLayout::kFrameHeight);
    TFM_RDTSetting full(AllRows());
    EXPECT_EQ(full.height(), 440);
}

TEST_F(RdtSettingTest, RowsFollowTheStationSettings) {
    // The settings are changed before the dialog is built, because the constructor without
    // arguments takes its rows from them.
    SystemIni.ShowTProg = 1;
    SystemIni.ShowRdtRetryEnable = 1;
    TFM_RDTSetting d;
    EXPECT_TRUE(d.Rows().tProg);
    EXPECT_TRUE(d.Rows().retry);
    // Only the two settings above were turned on, so the rows of the others must stay off and
    // their controls hidden.
    EXPECT_FALSE(d.Rows().wdBist);
    EXPECT_FALSE(C<QWidget>(d, "GB_tProg")->isHidden());
    EXPECT_TRUE(C<QWidget>(d, "GB_TestBlockCount")->isHidden());
}

// The dialog as the operator sees it, with every optional row and with none: no
// control drawn over another or cut off, no text cut, and the dialog no taller than
// its rows need. (MP_GRAB_DIR keeps the pictures for a look.)
TEST_F(RdtSettingTest, PicturesShowNoOverlapAndNoCutText) {
    TFM_RDTSetting all(AllRows());
    all.FormShow();
    // Shown before the check, so that the layout is examined on a visible dialog with its final
    // sizes.
    all.show();
    // The faults are joined into one text and compared with an empty one, so a failure prints each
    // fault instead of just a count.
    EXPECT_EQ(testutil::LayoutFaults(&all).join(QLatin1Char('\n')).toStdString(), "");
    Grab(&all, "rdt_setting_all");
    TFM_RDTSetting none{RdtOptionalRows{}};
    none.FormShow();
    none.show();
    EXPECT_EQ(testutil::LayoutFaults(&none).join(QLatin1Char('\n')).toStdString(), "");
    // Guards against a form of fixed height, which could pass both layout checks and still leave a
    // gap where the hidden rows would be.
    EXPECT_LT(none.height(), all.height());
    Grab(&none, "rdt_setting_none");
}

}  // namespace
