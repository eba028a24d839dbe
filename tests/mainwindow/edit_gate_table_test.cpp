// The edit gate's controls and their order, pinned against the gate's table as the
// parameter page is designed (not the code's own list), and each plain control of
// that table really locked and freed by the gate.
#include <QStringList>

#include "mainwindow/pages/edit_gate.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/parameter_page_fixture.h"

namespace {

// Rows of the gate in order; each row: its controls, and whether an open gate enables
// them outright (plain) or under a further condition or station flag.
struct GateRow {
    // Object names in the order the gate lists them. A name may stand in two rows, as
    // CheckBox_EnableE2E, CheckBox_KeepRDTResult and CB_AutoSaveRDTResult do, so this can't become
    // a set.
    QStringList controls;
    // False keeps the row out of the lock-and-free test, but its names still count for the order.
    // ComboBox_PretestOption is marked plain although production mode keeps it locked, so that
    // test relies on EnProductionMode being off.
    bool plain;
};

// The rows carry two things: the overall sequence of names, read straight through, and the plain
// flag for each group. Where one row ends and the next begins matters only for the flag, so two
// neighbouring plain rows could be joined without changing either test.
const std::vector<GateRow>& DesignedGate() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for both tests.
    static const std::vector<GateRow> rows = {
        {{"BTN_ConfigSaveAs", "BTN_ConfigSave", "CMB_FlashList", "BTN_AutoSelectFlash", "Label_FlashSelect",
          "Label_FailTimeout", "Edit_FailTimeOut", "Label_FailTimeoutSecs", "CheckBox_KeepCID", "EDT_ModelName",
          "LB_ModelName", "LB_ModelName2", "CMB_UpdateSN", "LB_UpdateSN", "EDT_SNStart", "Label_BeginSN",
          "Label_BeginSNLen", "EDT_SNEnd", "Label_EndSN", "Label_EndSNLen", "EDT_SNMask", "Label_SNMask",
          "Label_SNMaskLen", "ComboBox_SNLength", "Label_SNLength", "CheckBox_AutoDateMask"},
         true},
        {{"Edit_MaskStartPos", "Label_MaskStart", "Edit_MaskEndPos", "Label_MaskEnd", "Edit_HexChar", "Label_HexChar"},
         false},
        {{"ComboBox_CapacityMethod", "Label_Capacity"}, true},
        {{"ComboBox_DiskSize", "Label_DiskSize", "Edit_ManualCapacitySectors", "Label_SetCapacityManual",
          "Label_Sectors"},
         false},
        {{"Edit_FWRevision", "Label_FWRevision", "Label_FWRevisionLen", "CB_InternalIntv"}, true},
        {{"ComboBox_InternalIntv"}, false},
        {{"CB_ExternalIntv"}, true},
        {{"ComboBox_ExternalIntv"}, false},
        {{"ComboBox_SpareRatio", "EDT_SpareRatio", "LB_SpareRatio2", "Label_SpareRatio", "ComboBox_PCIeSpeed",
          "ComboBox_PCIeLane", "Label_PCIeSpeed", "Edit_IEEE", "Label_IEEE", "Label_IEEE_Length", "Edit_EUI64",
          "Label_EUI64", "Label_EUI64_Length", "LB_Guid", "EDT_Guid", "EDT_Oui", "LB_Oui", "EDT_ExtId", "LB_ExtId",
          "EDT_VsExtId", "LB_VsExtId", "LB_OrrinComponentId", "EDT_OrrinComponentId", "CB_DoPretest"},
         true},
        {{"ComboBox_PretestOption"}, true},
        {{"CB_DisableTranAdj", "ComboBox_FormFactor", "Label_FormFactor", "ComboBox_FlashClock", "Label_FlashClock",
          "CB_ChCeMap"},
         true},
        {{"ComboBox_ScanBadCount", "Label_ScanBadCount", "LB_StaticSlcCnt", "LB_StaticSlcCnt2", "EDT_StaticSlcCnt",
          "CB_ManualDriving"},
         true},
        {{"CheckBox_EnableE2E", "CheckBox_KeepRDTResult", "CB_AutoSaveRDTResult", "CheckBox_Enable4KChunk",
          "CheckBox_WholeCardSLC", "CheckBox_DownloadWDMPISP"},
         true},
        {{"CheckBox_DisableODT", "CB_ProgramIsp", "CB_DownloadSPI", "CB_RDT"}, true},
        {{"CB_CheckTProg", "CB_SlcTProgSorting", "EDT_SlcTprog", "LB_SlcTprog2", "CB_TlcTProgSorting", "EDT_TlcTprog",
          "LB_TlcTprog2", "CB_DownloadEfuseKey", "CB_ProgramEfuseKey", "CB_ProgramProductionKey",
          "CheckBox_KeepRDTResult"},
         true},
        {{"CB_AutoSaveRDTResult", "CB_ChkRDTMode", "CheckBox_TestWritePerformance"}, true},
        {{"Edit_WritePerformanceRequire", "CheckBox_DoCopyCompare"}, true},
        {{"CheckBox_QC", "CheckBox_EnableE2E", "CheckBox_CheckPCIeLane", "CB_SlcNsPercentage"}, true},
        {{"CMB_SlcNsPercentage"}, false},
        {{"CB_EnThermalThrottle", "CB_OutputUART", "ComboBox_ASPMSupport", "Label_ASPMSupport", "CB_ASPM_L11Support",
          "CB_ASPM_L12Support", "Edit_PciVID", "Label_PCI_VID", "Edit_PciDID", "Label_PCI_DID", "Edit_PciSSVID",
          "Label_PCI_SSVID", "Edit_PciSSID", "Label_PCI_SSID", "CheckBox_PreCR", "BTN_PowerStateClock",
          "ComboBox_PS0SysClock", "Label_PS0SysClock", "ComboBox_PS0LDPCClock", "Label_PS0LDPCClock",
          "ComboBox_PS0FlashClock", "Label_PS0FlashClock", "BTN_ThermalThrotllingSet", "ComboBox_MT1", "Label_MT1",
          "ComboBox_MT2", "Label_MT2", "ComboBox_MT3", "Label_MT3"},
         true},
        {{"ComboBox_NPSS", "Label_NPSS"}, false},
        {{"CheckBox_DisableHMB", "CheckBox_EnableNameSpace", "CheckBox_ModifyISPCID", "Edit_NVMeVID", "Label_NVMe_VID",
          "Edit_NVMeSSVID", "Label_NVMe_SSVID", "CheckBox_ModifyVDT"},
         true},
        {{"CheckBox_ClockPowerManagement"}, true},
        {{"Edit_SmartTemperatureValue"}, false},
        {{"ComboBox_SmartTemperature"}, true},
        {{"Label_SmartTemperature", "Label_SmartTemperatureRange", "BTN_TemperatureOffsetSet", "CheckBox_WatchDog",
          "CheckBox_BackgroundGC", "CheckBox_CacheRead", "CheckBox_CacheProgram", "CheckBox_ReadScrub",
          "ComboBox_OEMSecurity", "Label_OEMSecurity"},
         true},
        {{"BTN_SetPSID"}, false},
        {{"CheckBox_SupportRPMB", "ComboBox_ASIC_Level_SD", "Label_ASIC_Level_SD", "CB_EnFWAuthentication"}, true},
        {{"CB_Format"}, true},
        {{"RB_FAT32", "RB_NTFS", "RB_exFAT", "LB_FormatLabel", "EDT_FormatLabel"}, false},
        {{"CB_MagTableFile"}, true},
        {{"EDT_MagTableFile", "BTN_LoadMagTable"}, false},
        {{"CB_EnableAPSTA", "CB_SupportATAPassThrough", "CB_IrstCmdEnable", "CB_IdleGC", "CB_WriteProtect",
          "CB_BdbScan", "LB_FixModeEraseCntTH", "EDT_FixModeEraseCntTH", "LB_SeqReadTH", "CMB_SeqReadTH",
          "LB_PeCycle", "EDT_PeCycle", "LB_WarningTemp", "EDT_WarningTemp", "LB_CriticalTemp", "EDT_CriticalTemp",
          "LB_PS4MaxPower", "EDT_PS4MaxPower", "CB_BypassExtPwrDn"},
         false},
        // the "Load Config From" row of the configuration list
        {{"CheckBox_LoadConfigFrom"}, true},
        {{"Button_LoadConfigFile"}, false},
    };
    return rows;
}

class EditGateTableTest : public ParameterPageTest {};

// Needs no window, since the gate's list comes from a static call. A control added to the gate,
// removed from it or moved within it has to be changed at the same place in the table above, or
// this test fails.
TEST_F(EditGateTableTest, GateControlsInTheirDesignedOrder) {
    QStringList designed;
    // Appends each row's names to one flat list. The row ending in CB_InternalIntv, the row with
    // ComboBox_InternalIntv and the row with CB_ExternalIntv thus become three neighbouring
    // entries.
    for (const GateRow& row : DesignedGate()) designed << row.controls;
    // Lists compare entry by entry and by length, so a swapped pair, a missing name or a dropped
    // second mention of a repeated name each count as a difference.
    EXPECT_EQ(EditGate::Controls(), designed);
}

// Runs one full open and close for each plain name. A control the gate never touches keeps a
// single state through both calls and so must fail one of the two checks, whichever state it
// started in.
TEST_F(EditGateTableTest, EveryPlainControlOfTheTableIsLockedAndFreed) {
    Open();
    for (const GateRow& row : DesignedGate()) {
        // A conditional control may rightly stay locked with the gate open, for example
        // Edit_MaskStartPos while CheckBox_AutoDateMask is off, so the check for an open gate
        // can't be made on these rows.
        if (!row.plain) continue;
        for (const QString& n : row.controls) {
            QWidget* w = form->Ctl(n);
            // Ctl() gives null for a name the window doesn't have; the test stops here, before the
            // pointer is used.
            ASSERT_NE(w, nullptr) << n.toStdString();
            // The call acts on the whole page and not on this control alone. Opening first and
            // closing second means the closed check starts from a control just seen enabled, so it
            // proves a real change.
            form->Gate->ParameterItemEnableOrNot(nullptr, true);
            EXPECT_TRUE(form::OwnEnabled(w)) << n.toStdString() << " stays locked with the gate open";
            form->Gate->ParameterItemEnableOrNot(nullptr, false);
            EXPECT_FALSE(form::OwnEnabled(w)) << n.toStdString() << " stays enabled with the gate closed";
        }
    }
    // SystemIni is shared by the tests of the program, so it is emptied before the next one runs.
    SystemIni.clear();
}

}  // namespace
