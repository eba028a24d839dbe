#include "mainwindow/dialogs/manual_driving.h"
#include "dialog_fixture.h"

namespace {

class ManualDrivingTest : public DialogTest {
protected:
    QComboBox* List(TFM_ManualDriving& d, const char* name) {
        return d.findChild<QComboBox*>(QString::fromLatin1(name));
    }
};

TEST_F(ManualDrivingTest, ListsAndCellsFoundByName) {
    TFM_ManualDriving d;
    EXPECT_EQ(List(d, "ComboBox_FlashDriving")->count(), 4);
    EXPECT_EQ(List(d, "CB_FlashODT")->itemText(3), QStringLiteral("3: 75  Ohms"));
    for (int ch = 0; ch < 4; ++ch) {
        ASSERT_NE(d.Cell("ControlIODriving", ch), nullptr);
        EXPECT_EQ(d.Cell("ControlIODriving", ch)->count(), 13);
        EXPECT_EQ(d.Cell("DataDriving", ch)->itemText(12), QStringLiteral("0xFF"));
        EXPECT_EQ(d.Cell("ControllerODT", ch)->count(), 16);
        EXPECT_EQ(d.Cell("ControllerODT", ch)->itemText(15), QStringLiteral("0xF"));
        EXPECT_EQ(d.Cell("SchmittWindow", ch)->count(), 4);
    }
    EXPECT_EQ(d.Cell("DataDriving", 2)->itemText(7), QStringLiteral("0xAA"));
    EXPECT_TRUE(d.findChild<QCheckBox*>(QStringLiteral("CB_ManualDrivingAllCH"))->isHidden());
    EXPECT_EQ(d.width(), 447);
    EXPECT_EQ(d.height(), 269);
}

TEST_F(ManualDrivingTest, FileWithoutKeysShowsDialogDefaultsAndSavesThem) {
    WriteConfig("[TESTPROCEDURE]\r\nFlashPartNum=X\r\n");
    TFM_ManualDriving d;
    d.FormShow();
    EXPECT_EQ(d.Cell("ControlIODriving", 0)->currentText(), QStringLiteral("0x77"));
    EXPECT_EQ(d.Cell("SchmittWindow", 3)->currentText(), QStringLiteral("0x1"));
    EXPECT_EQ(TestProcedure.DataDrivingCH[1], 0);  // the show leaves the record alone
    d.Cell("DataDriving", 2)->setCurrentIndex(d.Cell("DataDriving", 2)->findText(QStringLiteral("0xAA")));
    List(d, "CB_FlashODT")->setCurrentIndex(List(d, "CB_FlashODT")->findText(QStringLiteral("3: 75  Ohms")));
    ASSERT_TRUE(d.Button_SaveManualDrivingClick());

    const plat::IniFile ini = Ini();
    QStringList keys{"FlashPartNum", "AllCH", "FlashDriving", "FlashODT"};
    for (const char* stem : {"ControlIODrivingCH", "DataDrivingCH", "ControllerODTCH", "SchmittWindowCH"})
        for (int ch = 0; ch < 4; ++ch) keys << QString::fromLatin1(stem) + QString::number(ch);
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
    EXPECT_EQ(TestProcedure.DataDrivingCH[1], 4);
    EXPECT_EQ(TestProcedure.FlashODT, 3);
}

TEST_F(ManualDrivingTest, CancelLeavesFileAndRecordAndHiddenAllChannelsPassesThrough) {
    const QByteArray file = "[TESTPROCEDURE]\r\nAllCH=1\r\nFlashDriving=2\r\nControllerODTCH1=20\r\n";
    WriteConfig(file);
    TFM_ManualDriving d;
    d.FormShow();
    EXPECT_EQ(List(d, "ComboBox_FlashDriving")->currentIndex(), 2);
    EXPECT_EQ(d.Cell("ControllerODT", 1)->currentIndex(), -1);  // beyond the list
    d.Cell("ControlIODriving", 0)->setCurrentIndex(0);
    d.Button_CancelClick();
    EXPECT_EQ(ConfigBytes(), file);
    EXPECT_EQ(TestProcedure.FlashDriving, 0);
    EXPECT_EQ(TestProcedure.AllCH, 0);

    d.FormShow();
    ASSERT_TRUE(d.Button_SaveManualDrivingClick());
    EXPECT_EQ(Ini().ReadString("TESTPROCEDURE", "AllCH", ""), "1");
    EXPECT_EQ(Ini().ReadString("TESTPROCEDURE", "ControllerODTCH1", ""), "-1");
    EXPECT_EQ(TestProcedure.AllCH, 1);
    EXPECT_EQ(TestProcedure.ControllerODTCH[1], -1);
    Grab(&d, "manual_driving");
}

}  // namespace
