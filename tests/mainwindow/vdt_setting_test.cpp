/*
 * Covers the VDT dialog from its list texts to a saved file. FormShow reads the chosen
 * configuration into two enable boxes and three level lists, using defaults for keys the file
 * lacks. Button_VDTSaveClick writes the controls to the file and to TestProcedure.VDTBlock, while
 * Button_CancelClick leaves both as they were. A level is stored as the index of its list entry.
 */
#include "mainwindow/dialogs/vdt_setting.h"
#include "dialog_fixture.h"

namespace {

class VdtSettingTest : public DialogTest {
protected:
    template <class T>
    T* C(TFM_VDTSetting& d, const char* name) {
        T* w = d.findChild<T*>(QString::fromLatin1(name));
        // A missing control is reported by name here, but the null pointer is still returned, so a
        // caller that uses it directly would crash after the message.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

TEST_F(VdtSettingTest, LevelListsHoldSixteenPairs) {
    TFM_VDTSetting d;
    auto* v27 = C<QComboBox>(d, "ComboBox_VDT27");
    auto* v23 = C<QComboBox>(d, "ComboBox_VDT23");
    auto* v12 = C<QComboBox>(d, "ComboBox_VDT12");
    for (QComboBox* box : {v27, v23, v12}) {
        EXPECT_EQ(box->count(), 16);
        EXPECT_EQ(box->currentIndex(), 0);
    }
    // Both of the upper lists rise by 0.10 per entry from VRR 1.50, with VFR 0.10 lower: entry 9
    // is 1.50 + 0.90 = 2.40. The VDT12 list starts at 1.00 and rises by 0.05 with VFR 0.05 lower,
    // so entry 10 is 1.50.
    EXPECT_EQ(v27->itemText(0), QStringLiteral("0.  VRR=1.50/VFR=1.40"));
    EXPECT_EQ(v23->itemText(9), QStringLiteral("9.  VRR=2.40/VFR=2.30"));
    EXPECT_EQ(v27->itemText(15), QStringLiteral("15. VRR=3.00/VFR=2.90"));
    EXPECT_EQ(v12->itemText(0), QStringLiteral("0.  VRR=1.00/VFR=0.95"));
    EXPECT_EQ(v12->itemText(10), QStringLiteral("10. VRR=1.50/VFR=1.45"));
    EXPECT_EQ(v12->itemText(15), QStringLiteral("15. VRR=1.75/VFR=1.70"));
    EXPECT_EQ(C<QCheckBox>(d, "CheckBox_EnableVDT27")->text(), QStringLiteral("Enable VDT27 (Fsh2) && 23 (Fsh1))"));
    EXPECT_EQ(d.width(), 361);
    EXPECT_EQ(d.height(), 175);
}

TEST_F(VdtSettingTest, FileWithoutKeysShowsDefaultsAndCancelLeavesRecord) {
    WriteConfig("[CID]\r\nMT1=31\r\n");
    TFM_VDTSetting d;
    d.FormShow();
    // With no VDT key in the file, both boxes start checked and the levels default to 14, 13 and
    // 4.
    EXPECT_TRUE(C<QCheckBox>(d, "CheckBox_EnableVDT27")->isChecked());
    EXPECT_TRUE(C<QCheckBox>(d, "CheckBox_EnableVDT12")->isChecked());
    EXPECT_EQ(C<QComboBox>(d, "ComboBox_VDT27")->currentText(), QStringLiteral("14. VRR=2.90/VFR=2.80"));
    EXPECT_EQ(C<QComboBox>(d, "ComboBox_VDT23")->currentText(), QStringLiteral("13. VRR=2.80/VFR=2.70"));
    EXPECT_EQ(C<QComboBox>(d, "ComboBox_VDT12")->currentText(), QStringLiteral("4.  VRR=1.20/VFR=1.15"));
    // A changed selection gives Cancel something to drop; without it the unchanged file and the
    // zero record would prove little.
    C<QComboBox>(d, "ComboBox_VDT27")->setCurrentIndex(3);
    d.Button_CancelClick();
    EXPECT_EQ(ConfigBytes(), QByteArray("[CID]\r\nMT1=31\r\n"));
    const VDTBlockStruct& r = TestProcedure.VDTBlock;
    EXPECT_EQ(r.VDT27_23Enable + r.VDT12Enable + r.VDT12Level + r.VDT23Level + r.VDT27Level, 0);
}

TEST_F(VdtSettingTest, SaveWritesKeyOrderAndStoresRecordFields) {
    WriteConfig("[CID]\r\nVDT27Level=2\r\nVDT12Enable=1\r\nVDT12Level=40\r\n");
    TFM_VDTSetting d;
    d.FormShow();
    auto* v12 = C<QComboBox>(d, "ComboBox_VDT12");
    EXPECT_EQ(v12->currentIndex(), -1);  // beyond the list: no selection
    C<QComboBox>(d, "ComboBox_VDT23")->setCurrentIndex(7);
    C<QCheckBox>(d, "CheckBox_EnableVDT12")->setChecked(false);
    EXPECT_FALSE(v12->isEnabled());
    ASSERT_TRUE(d.Button_VDTSaveClick());

    const plat::IniFile ini = Ini();
    // Keys already in the file keep their places, and the two missing ones are appended in the
    // order they are written.
    EXPECT_EQ(ini.ReadSection("CID"),
              (QStringList{"VDT27Level", "VDT12Enable", "VDT12Level", "VDT27_23Enable", "VDT23Level"}));
    // The file had no such key; the checked default shown by the dialog is what gets saved.
    EXPECT_EQ(ini.ReadString("CID", "VDT27_23Enable", ""), "1");
    EXPECT_EQ(ini.ReadString("CID", "VDT27Level", ""), "2");
    EXPECT_EQ(ini.ReadString("CID", "VDT23Level", ""), "7");
    EXPECT_EQ(ini.ReadString("CID", "VDT12Enable", ""), "0");
    EXPECT_EQ(ini.ReadString("CID", "VDT12Level", ""), "-1");  // a disabled list is saved as it is
    const VDTBlockStruct& r = TestProcedure.VDTBlock;
    EXPECT_EQ(r.VDT27_23Enable, 1);
    EXPECT_EQ(r.VDT27Level, 2);
    EXPECT_EQ(r.VDT23Level, 7);
    EXPECT_EQ(r.VDT12Enable, 0);
    EXPECT_EQ(r.VDT12Level, -1);
}

TEST_F(VdtSettingTest, EnableBoxesGateTheirListsAndEachShowReadsTheChosenFile) {
    WriteConfig("[CID]\r\nVDT27_23Enable=0\r\nVDT27Level=5\r\n");
    // This file has no enable key, so the second FormShow must fall back to checked and not keep
    // the unchecked state read from the first file.
    dir_.Write("Config/Other.ini", "[CID]\r\nVDT27Level=9\r\n");
    TFM_VDTSetting d;
    d.FormShow();
    EXPECT_FALSE(C<QComboBox>(d, "ComboBox_VDT27")->isEnabled());
    EXPECT_FALSE(C<QComboBox>(d, "ComboBox_VDT23")->isEnabled());
    EXPECT_TRUE(C<QComboBox>(d, "ComboBox_VDT12")->isEnabled());
    EXPECT_EQ(C<QComboBox>(d, "ComboBox_VDT27")->currentIndex(), 5);
    configName_ = QStringLiteral("Other");
    d.FormShow();
    EXPECT_TRUE(d.IniFilePath().endsWith(QStringLiteral("Config\\Other.ini")));
    EXPECT_TRUE(C<QComboBox>(d, "ComboBox_VDT27")->isEnabled());
    EXPECT_EQ(C<QComboBox>(d, "ComboBox_VDT27")->currentIndex(), 9);
    Grab(&d, "vdt_setting");
}

}  // namespace
