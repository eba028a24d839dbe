/*
 * Checks the manual driving dialog against both places its settings live: the station's config
 * file and the TestProcedure record. FormShow loads the lists from the file, and a save writes the
 * list positions to the file and the record together; cancelling touches neither. The tests follow
 * that path with keys absent, with a value outside its list, and with a file whose layout and
 * letter case must survive. The number stored is the index of the chosen entry, not the value in
 * its caption.
 */
#include "mainwindow/dialogs/manual_driving.h"
#include "dialog_fixture.h"

namespace {

class ManualDrivingTest : public DialogTest {
protected:
    // Gives null when the name is unknown or is not a combo box. Callers use the result directly,
    // so the name has to be right.
    QComboBox* List(TFM_ManualDriving& d, const char* name) {
        return d.findChild<QComboBox*>(QString::fromLatin1(name));
    }
};

TEST_F(ManualDrivingTest, ListsAndCellsFoundByName) {
    TFM_ManualDriving d;
    EXPECT_EQ(List(d, "ComboBox_FlashDriving")->count(), 4);
    EXPECT_EQ(List(d, "CB_FlashODT")->itemText(3), QStringLiteral("3: 75  Ohms"));
    // Each setting has one list per channel, reached by the setting's name and the channel number
    // 0 to 3. The last captions are checked with the counts, so 13 entries must end at index 12.
    for (int ch = 0; ch < 4; ++ch) {
        ASSERT_NE(d.Cell("ControlIODriving", ch), nullptr);
        EXPECT_EQ(d.Cell("ControlIODriving", ch)->count(), 13);
        EXPECT_EQ(d.Cell("DataDriving", ch)->itemText(12), QStringLiteral("0xFF"));
        EXPECT_EQ(d.Cell("ControllerODT", ch)->count(), 16);
        EXPECT_EQ(d.Cell("ControllerODT", ch)->itemText(15), QStringLiteral("0xF"));
        EXPECT_EQ(d.Cell("SchmittWindow", ch)->count(), 4);
    }
    // Index 7 is the entry the save tests choose, so this fixes what the stored 7 means on screen.
    EXPECT_EQ(d.Cell("DataDriving", 2)->itemText(7), QStringLiteral("0xAA"));
    EXPECT_TRUE(d.findChild<QCheckBox*>(QStringLiteral("CB_ManualDrivingAllCH"))->isHidden());
    EXPECT_EQ(d.width(), 447);
    EXPECT_EQ(d.height(), 269);
}

// Keys that are absent make the dialog fall back to its own defaults, and saving writes those out
// as well. Showing alone must not change the record.
TEST_F(ManualDrivingTest, FileWithoutKeysShowsDialogDefaultsAndSavesThem) {
    WriteConfig("[TESTPROCEDURE]\r\nFlashPartNum=X\r\n");
    TFM_ManualDriving d;
    d.FormShow();
    EXPECT_EQ(d.Cell("ControlIODriving", 0)->currentText(), QStringLiteral("0x77"));
    EXPECT_EQ(d.Cell("SchmittWindow", 3)->currentText(), QStringLiteral("0x1"));
    EXPECT_EQ(TestProcedure.DataDrivingCH[1], 0);  // the show leaves the record alone
    // The entry is picked by its caption, but its position is what gets saved: "0xAA" is stored as
    // 7.
    d.Cell("DataDriving", 2)->setCurrentIndex(d.Cell("DataDriving", 2)->findText(QStringLiteral("0xAA")));
    List(d, "CB_FlashODT")->setCurrentIndex(List(d, "CB_FlashODT")->findText(QStringLiteral("3: 75  Ohms")));
    ASSERT_TRUE(d.Button_SaveManualDrivingClick());

    const plat::IniFile ini = Ini();
    QStringList keys{"FlashPartNum", "AllCH", "FlashDriving", "FlashODT"};
    for (const char* stem : {"ControlIODrivingCH", "DataDrivingCH", "ControllerODTCH", "SchmittWindowCH"})
        for (int ch = 0; ch < 4; ++ch) keys << QString::fromLatin1(stem) + QString::number(ch);
    // The list is compared in order. The key that was already there stays first, and the new ones
    // follow in the order they are written: three single values, then four channels for each
    // setting.
    EXPECT_EQ(ini.ReadSection("TESTPROCEDURE"), keys);
    EXPECT_EQ(ini.ReadString("TESTPROCEDURE", "FlashODT", ""), "3");
    EXPECT_EQ(ini.ReadString("TESTPROCEDURE", "AllCH", ""), "0");
    EXPECT_EQ(ini.ReadString("TESTPROCEDURE", "DataDrivingCH2", ""), "7");
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(ini.ReadString("TESTPROCEDURE", QStringLiteral("ControlIODrivingCH%1").arg(ch), ""), "4");
        EXPECT_EQ(ini.ReadString("TESTPROCEDURE", QStringLiteral("ControllerODTCH%1").arg(ch), ""), "0");
        EXPECT_EQ(ini.ReadString("TESTPROCEDURE", QStringLiteral("SchmittWindowCH%1").arg(ch), ""), "1");
        EXPECT_EQ(TestProcedure.ControlIODrivingCH[ch], 4);
        EXPECT_EQ(TestProcedure.SchmittWindowCH[ch], 1);
    }
    EXPECT_EQ(TestProcedure.DataDrivingCH[2], 7);
    // Channel 1 was not touched, yet after the save the record holds the default index 4 in place
    // of the 0 seen before.
    EXPECT_EQ(TestProcedure.DataDrivingCH[1], 4);
    EXPECT_EQ(TestProcedure.FlashODT, 3);
}

TEST_F(ManualDrivingTest, CancelLeavesFileAndRecordAndHiddenAllChannelsPassesThrough) {
    const QByteArray file = "[TESTPROCEDURE]\r\nAllCH=1\r\nFlashDriving=2\r\nControllerODTCH1=20\r\n";
    WriteConfig(file);
    TFM_ManualDriving d;
    d.FormShow();
    EXPECT_EQ(List(d, "ComboBox_FlashDriving")->currentIndex(), 2);
    // The list has 16 entries, 0 to 15, so a stored 20 selects nothing and the index is -1.
    EXPECT_EQ(d.Cell("ControllerODT", 1)->currentIndex(), -1);  // beyond the list
    d.Cell("ControlIODriving", 0)->setCurrentIndex(0);
    d.Button_CancelClick();
    EXPECT_EQ(ConfigBytes(), file);
    EXPECT_EQ(TestProcedure.FlashDriving, 0);
    EXPECT_EQ(TestProcedure.AllCH, 0);

    // Showing the dialog again reloads the file, which drops the change made before the cancel.
    d.FormShow();
    ASSERT_TRUE(d.Button_SaveManualDrivingClick());
    EXPECT_EQ(Ini().ReadString("TESTPROCEDURE", "AllCH", ""), "1");
    // The save writes the index as it is, so the 20 that matched no entry is replaced by -1 in the
    // file and in the record. AllCH has no visible box and keeps the 1 it was loaded with.
    EXPECT_EQ(Ini().ReadString("TESTPROCEDURE", "ControllerODTCH1", ""), "-1");
    EXPECT_EQ(TestProcedure.AllCH, 1);
    EXPECT_EQ(TestProcedure.ControllerODTCH[1], -1);
    Grab(&d, "manual_driving");
}

// A save rewrites the file once, with the bytes the same keys written one at a
// time give (kept comments, other sections and the letter case of known keys).
TEST_F(ManualDrivingTest, SaveIsOneRewriteWithTheBytesOfKeyByKeyWrites) {
    // The text has what a rewrite could damage: a comment, a section name and a known key in lower
    // case, an unknown key, a blank line and a second section.
    const QByteArray start =
        "; station file\r\n[testprocedure]\r\nFlashPartNum=X\r\nflashodt=1\r\nUnknown=keep\r\n\r\n[CID]\r\nMT1=40\r\n";
    WriteConfig(start);
    dir_.Write(QStringLiteral("Config/KeyByKey.ini"), start);
    TFM_ManualDriving d;
    d.FormShow();
    d.Cell("DataDriving", 2)->setCurrentIndex(7);
    List(d, "ComboBox_FlashDriving")->setCurrentIndex(3);

    int rewrites = 0;
    plat::SetIniRewriteObserver([&rewrites](const QString&) { ++rewrites; });
    const bool saved = d.Button_SaveManualDrivingClick();
    // The observer holds a reference to the local counter, so it is removed before an ASSERT can
    // leave the test.
    plat::SetIniRewriteObserver({});
    ASSERT_TRUE(saved);
    EXPECT_EQ(rewrites, 1);

    plat::IniFile k(dir_.File(QStringLiteral("Config/KeyByKey.ini")));
    // The save has just filled this record, so writing its values key by key to the second file,
    // in the dialog's order, must give the same bytes.
    const _TestProcedureStruct& r = TestProcedure;
    const QString section = QStringLiteral("TESTPROCEDURE");
    ASSERT_TRUE(k.WriteBool(section, "AllCH", r.AllCH != 0));
    ASSERT_TRUE(k.WriteInteger(section, "FlashDriving", r.FlashDriving));
    ASSERT_TRUE(k.WriteInteger(section, "FlashODT", r.FlashODT));
    const std::pair<const char*, const int32_t*> rows[] = {{"ControlIODrivingCH", r.ControlIODrivingCH},
                                                           {"DataDrivingCH", r.DataDrivingCH},
                                                           {"ControllerODTCH", r.ControllerODTCH},
                                                           {"SchmittWindowCH", r.SchmittWindowCH}};
    for (auto [stem, values] : rows)
        for (int ch = 0; ch < 4; ++ch) ASSERT_TRUE(k.WriteInteger(section, QString::fromLatin1(stem) + QString::number(ch), values[ch]));
    EXPECT_EQ(ConfigBytes(), dir_.Read(QStringLiteral("Config/KeyByKey.ini")));
    EXPECT_EQ(r.DataDrivingCH[2], 7);
    EXPECT_EQ(r.FlashDriving, 3);
    EXPECT_EQ(QDir(dir_.File(QStringLiteral("Config"))).entryList(QDir::Files),
              (QStringList{"KeyByKey.ini", "Test.ini"}));  // no temporary file left
}

}  // namespace
