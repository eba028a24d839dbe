// The parameter page and the configuration record: record -> page -> record.
#include "mainwindow/parameter_page_fixture.h"

namespace {

// A configuration that uses every control of the page with a value other than its
// design value, and that the page's interlocks leave as it is.
_TestProcedureStruct SampleRecord() {
    // Fields without a value here keep what the struct is constructed with. An index stored here
    // has to lie inside its list on the page: one beyond the list shows as no selection and comes
    // back as -1, which would look like a lost value.
    _TestProcedureStruct t;
    CopyToField(t.FlashPartNum, QStringLiteral("B17A_TLC_512Gb"));
    CopyToField(t.FailTimeOut, QStringLiteral("120"));
    t.DoPretest = 1;
    t.PretestOption = 2;
    t.DisableTranAdj = 1;
    t.FormFactor = 3;
    t.FlashClock = 5;
    t.EnableChCeMap = 1;
    // Channels 0 and 2 but enables 1 and 3 are selected, so a page that mixed up the two groups of
    // boxes or shifted them by one would not give the same record back.
    t.CHSelect[0] = 1;
    t.CHSelect[2] = 1;
    t.CESelect[1] = 1;
    t.CESelect[3] = 1;
    t.StaticSlcCnt = 17;
    t.ScanBadCount = 3;
    t.ManualDriving = 1;
    CopyToField(t.MinProgSpeed, QStringLiteral("45"));
    t.EnableEndToEnd = 1;
    t.KeepRDTResult = 1;
    t.AutoSaveRDTResult = 1;
    t.Enable4KChunk = 1;
    t.EnableWholeCardSLC = 1;
    t.DisableODT = 1;
    t.ProgramISP = 1;
    t.CheckRDTResult = 1;
    t.DoQC = 1;
    t.DoCopyCompare = 1;
    t.CheckPCIeLane = 1;
    t.CheckTProg = 1;
    t.SlcTProgSorting = 1;
    t.TlcTProgSorting = 1;
    t.SLCTProgTime = 1234;
    t.TLCTProgTime = 2345;
    t.SlcNsPercentageCheck = 1;
    // The page looks this number up by its text, so it has to be one the list offers. 30 matches
    // "30%"; 35 would raise a message and fail the check on the message sink.
    t.SlcNsPercentage = 30;
    t.DownloadWDMPISP = 1;
    // The literal has exactly 40 characters and memcpy takes 40, so no terminating zero is stored.
    // Code that handles this field has to go by its length, and the test compares it with memcmp
    // for that reason.
    std::memcpy(t.ModelName, "QV5520RN NVMe SSD 512GB MODEL NAME 40CHR", 40);  // fills all 40 bytes
    t.SNRULE = 1;
    CopyToField(t.SERIALBEGIN, QStringLiteral("SN000000000001WXYZ"));
    CopyToField(t.SERIALEND, QStringLiteral("SN000000000009WXYZ"));
    CopyToField(t.SERIALMASK, QStringLiteral("SN############WXYZ"));
    // The serial numbers and the mask above are 18 characters long: "SN", 12 digits or mask signs,
    // and "WXYZ". The length item and the length must agree with that, as the page derives the
    // length as item + 4, here 14 + 4 = 18.
    t.SNINDEX = 14;
    t.SerialNumberLength = 18;
    CopyToField(t.MaskStartPos, QStringLiteral("3"));
    CopyToField(t.MaskEndPos, QStringLiteral("8"));
    CopyToField(t.HexChar, QStringLiteral("AB"));
    CopyToField(t.FWRevision, QStringLiteral("FW123456"));
    t.CapacityMethod = 1;
    t.DiskSizeIndex = 1;
    CopyToField(t.ManualSize, QStringLiteral("1000215216"));
    t.EnableInternalIntlv = 1;
    t.InternalIntlvIndex = 2;
    t.EnableExternalIntlv = 1;
    t.ExternalIntlvIndex = 3;
    t.SpareRatioIndex = 3;
    t.SpareRatio = 77;
    t.PCIeSpeedIndex = 1;
    t.PCIeLaneIndex = 0;
    CopyToField(t.IEEE, QStringLiteral("ABCDEF"));
    CopyToField(t.ExtID, QStringLiteral("0123456789"));
    CopyToField(t.VsExtID, QStringLiteral("0011223344556677"));
    CopyToField(t.OrrinComponentID, QStringLiteral(" ABC123"));
    CopyToField(t.EUI64, QStringLiteral("1122334455667788"));
    CopyToField(t.GUID, QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    t.FormatSet = 1;
    t.FormatFS = 2;
    t.EnThermalThrottle = 1;
    t.EnOutputUART = 1;
    t.ASPMSupport = 2;
    t.ASPM_L1_1 = 1;
    t.FFUKeepCID = 1;
    CopyToField(t.PCIVendorID, QStringLiteral("1D79"));
    CopyToField(t.PCIDeviceID, QStringLiteral("2263"));
    CopyToField(t.PCISubsystemVendorID, QStringLiteral("1D7A"));
    CopyToField(t.PCISubSystemID, QStringLiteral("0001"));
    t.EnPreCR = 1;
    // No two clocks within one power state are equal, and neither are the same clocks of different
    // states. Two rows exchanged in either direction would therefore show up as a difference.
    t.PS0SysClock = 3;
    t.PS0LDPCClock = 4;
    t.PS0FlashClock = 5;
    t.PS1SysClock = 6;
    t.PS1LDPCClock = 7;
    t.PS1FlashClock = 8;
    t.PS2SysClock = 9;
    t.PS2LDPCClock = 10;
    t.PS2FlashClock = 1;
    t.PS5SysClock = 12;
    t.PS5LDPCClock = 2;
    t.PS5FlashClock = 3;
    t.MT1 = 10;
    t.MT2 = 20;
    t.MT3 = 30;
    t.NPSS = 3;
    // Zero is the telling value here, as it is for CacheProgram and EnableAPSTA below: when their
    // rows are hidden the page writes 1 to these three, so a stored 1 could not show whether the
    // value was forced or carried over.
    t.ModifyISPCID = 0;
    t.DisableHMB = 1;
    t.MultiNameSpace = 1;
    CopyToField(t.NVMeVendorID, QStringLiteral("1E4B"));
    CopyToField(t.NVMeSSVID, QStringLiteral("1E4C"));
    t.ModifyVDT = 1;
    t.ClockPowerManagement = 1;
    t.SmartTemperatureOption = 1;
    CopyToField(t.SmartTemperatureValue, QStringLiteral("85"));
    // Six different offsets, so that a control tied to the wrong offset field is noticed.
    t.SmartTemperatureOffsetA1 = 1;
    t.SmartTemperatureOffsetA2 = 2;
    t.SmartTemperatureOffsetA3 = 3;
    t.SmartTemperatureOffsetA4 = 4;
    t.SmartTemperatureOffsetA5 = 5;
    t.SmartTemperatureOffsetA6 = 6;
    t.CacheProgram = 0;
    t.WatchDog = 1;
    t.BackgroundGC = 1;
    t.CacheRead = 1;
    t.ReadScrub = 1;
    t.AsicShutdown = 40;
    t.Security = 2;
    t.SupportRPMB = 1;
    t.EnableAPSTA = 0;
    t.SupportATAPassthrough = 1;
    t.EnabledIrstPassthrough = 1;
    t.EnabledIdleGC = 1;
    t.EnableWriteProtect = 1;
    t.EnableBdgScan = 1;
    t.FixModeEraseCntTH = 1500;
    // 1 is the last position the threshold list has. A 2 would be shown as item 0 and saved as 0,
    // so the record would not survive the round trip.
    t.SeqReadTH = 1;
    t.PeCycle = 3000;
    t.WarningTemp = 70;
    t.CriticalTemp = 80;
    t.PS4MaxPower = 250;
    t.BypassExtPwrDn = 1;
    t.DownloadEfuseKey = 1;
    t.ProgramEfuseKey = 1;
    t.ProgramProductionKey = 1;
    t.EnableFWAuth = 1;
    t.CopyCompareSetting.ClearCopyCompare = 1;
    t.CopyCompareSetting.Pattern = 5;
    t.CopyCompareSetting.RangeType = 1;
    t.CopyCompareSetting.Percentage = 40;
    t.CopyCompareSetting.MB = 300;
    return t;
}

// Keys the parameter page does not move (dialogs, hand-edited sections, the
// run's own flag).
const QSet<QString> kNotOnThePage = {
    "AllCH", "FlashDriving", "FlashODT", "ControlIODrivingCH0", "ControlIODrivingCH1", "ControlIODrivingCH2",
    "ControlIODrivingCH3", "DataDrivingCH0", "DataDrivingCH1", "DataDrivingCH2", "DataDrivingCH3",
    "ControllerODTCH0", "ControllerODTCH1", "ControllerODTCH2", "ControllerODTCH3", "SchmittWindowCH0",
    "SchmittWindowCH1", "SchmittWindowCH2", "SchmittWindowCH3", "TestWritePerformance", "MT1Delta", "MT2Delta",
    "MT3Delta", "FormatLabel", "RefMode", "SLCLoop", "TLCLoop"};

// Turns on the station settings that make the page carry the optional rows instead of forcing or
// skipping them. ManualExtID matters together with Eui64ByNvme: without it the extension
// identifier is computed from the serial number and the sample's own value is lost, as the mixed
// station shows.
void AllShown(__SYSTEM_INI& s) {
    s.Eui64ByNvme = 1;
    s.ManualExtID = 1;
    s.ShowGUID = 1;
    s.ShowOrrinComponentId = 1;
    s.ShowDisableODT = 1;
    s.ShowPreCR = 1;
    s.EnModifyNPSS = 1;
    s.ShowModifyISPCID = 1;
    s.ShowDisableHMB = 1;
    s.ShowMultiNameSpace = 1;
    s.ShowModifyVDT = 1;
    s.ShowSmartTemperature = 1;
    s.ShowSmartTemperatureOffset = 1;
    s.ShowCacheProgram = 1;
    s.Halcyon = 1;
    s.ShowSecurity = 1;
    s.ShowSupportRPMB = 1;
    s.ShowEnableAPSTA = 1;
    s.ShowATAPassThrough = 1;
    s.ShowIrstPassthrough = 1;
    s.ShowIdleGC = 1;
    s.ShowEnableWriteProtect = 1;
    s.ShowEnableBdgScan = 1;
    s.ShowFixModeEraseCntTH = 1;
    s.ShowSeqReadTH = 1;
    s.ShowPeCycle = 1;
    s.ShowWarningTemp = 1;
    s.ShowCriticalTemp = 1;
    s.ShowPs4MaxPower = 1;
    s.ShowBypassExtPwrDn = 1;
    s.ShowEfuseSecurity = 1;
    s.SetFullPowerClock = 1;
}

// One station setup and its effect on the round trip. Both members are plain function pointers, so
// the lambdas in the table must not capture anything. The expect function edits a copy of the
// sample, so it names only the fields that come back changed.
struct FlagSet {
    const char* name;
    void (*flags)(__SYSTEM_INI&);
    void (*expect)(_TestProcedureStruct&);  // what the page makes of the sample under these flags
};

// A field that an expect function does not mention must come back exactly as the sample holds it.
// A new option with a station setting therefore needs a line in each set where its row is hidden,
// unless its sample value equals what the page leaves in the record.
const FlagSet kFlagSets[] = {
    {"every option shown", AllShown,
     [](_TestProcedureStruct& t) {
         CopyToField(t.EUI64, QString());  // the EUI64 edit is not shown from the record with EUI64 by NVMe
     }},
    {"plain station", [](__SYSTEM_INI&) {},
     [](_TestProcedureStruct& t) {
         // forced values of hidden options
         t.DisableODT = 0;
         t.EnPreCR = 0;
         t.NPSS = 0;
         // Most of the hidden options are forced to 0, but this one, CacheProgram and EnableAPSTA
         // are forced to 1.
         t.ModifyISPCID = 1;
         t.DisableHMB = 0;
         t.MultiNameSpace = 0;
         t.ModifyVDT = 0;
         t.CacheProgram = 1;
         t.Security = 0;
         t.SupportRPMB = 0;
         t.EnableAPSTA = 1;
         t.SupportATAPassthrough = 0;
         t.EnabledIrstPassthrough = 0;
         t.EnabledIdleGC = 0;
         t.EnableWriteProtect = 0;
         t.EnableBdgScan = 0;
         t.BypassExtPwrDn = 0;
         t.DownloadEfuseKey = t.ProgramEfuseKey = t.ProgramProductionKey = 0;
         // hidden rows keep what the record held before the read (cleared here)
         CopyToField(t.ExtID, QString());
         CopyToField(t.VsExtID, QString());
         CopyToField(t.OrrinComponentID, QString());
         CopyToField(t.GUID, QString());  // read always, shown only with ShowGUID
         // The test clears the record between showing and reading, so "kept" means zero for these
         // numbers and empty for the texts around them, not the sample's values.
         t.WatchDog = t.BackgroundGC = t.CacheRead = t.ReadScrub = t.AsicShutdown = 0;
         t.SmartTemperatureOption = 0;
         CopyToField(t.SmartTemperatureValue, QString());
         t.SmartTemperatureOffsetA1 = t.SmartTemperatureOffsetA2 = t.SmartTemperatureOffsetA3 = 0;
         t.SmartTemperatureOffsetA4 = t.SmartTemperatureOffsetA5 = t.SmartTemperatureOffsetA6 = 0;
         t.FixModeEraseCntTH = t.SeqReadTH = t.PeCycle = t.WarningTemp = t.CriticalTemp = t.PS4MaxPower = 0;
     }},
    {"mixed station",
     [](__SYSTEM_INI& s) {
         s.Eui64ByNvme = 1;  // extension identifier computed from the serial number
         s.ShowSecurity = 1;
         s.ShowEfuseSecurity = 1;
         s.ShowSeqReadTH = 1;
         s.ShowSmartTemperature = 1;
         s.ShowModifyISPCID = 1;
         s.EnModifyNPSS = 1;
         // This setting and the next are on in this set only. The expect function has no line for
         // them, so they must leave the record unchanged.
         s.ShowSLCModeSize = 1;
         s.ShowMoreIDEMA = 1;
     },
     [](_TestProcedureStruct& t) {
         // The fixed start "010000" is followed by the last four characters of the begin serial
         // number: "SN000000000001WXYZ" gives "010000WXYZ". The sample's "0123456789" is replaced
         // because ManualExtID is off.
         CopyToField(t.ExtID, QStringLiteral("010000WXYZ"));
         CopyToField(t.EUI64, QString());
         CopyToField(t.OrrinComponentID, QString());
         CopyToField(t.GUID, QString());
         // From here on come the options whose settings are off in this set. Security, the three
         // efuse keys, NPSS, ModifyISPCID, SeqReadTH and the smart temperature option and value
         // are left out on purpose: their settings are on, so the sample's values must survive.
         t.DisableODT = t.EnPreCR = t.DisableHMB = t.MultiNameSpace = t.ModifyVDT = 0;
         t.CacheProgram = 1;
         t.SupportRPMB = 0;
         t.EnableAPSTA = 1;
         t.SupportATAPassthrough = t.EnabledIrstPassthrough = t.EnabledIdleGC = 0;
         t.EnableWriteProtect = t.EnableBdgScan = t.BypassExtPwrDn = 0;
         t.WatchDog = t.BackgroundGC = t.CacheRead = t.ReadScrub = t.AsicShutdown = 0;
         t.SmartTemperatureOffsetA1 = t.SmartTemperatureOffsetA2 = t.SmartTemperatureOffsetA3 = 0;
         t.SmartTemperatureOffsetA4 = t.SmartTemperatureOffsetA5 = t.SmartTemperatureOffsetA6 = 0;
         t.FixModeEraseCntTH = t.PeCycle = t.WarningTemp = t.CriticalTemp = t.PS4MaxPower = 0;
     }},
};

// GoogleTest finds this function through the namespace of FlagSet and uses it to print the
// parameter. Without it a failure would show the raw bytes of the pointers.
void PrintTo(const FlagSet& set, std::ostream* os) { *os << set.name; }

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ParameterRecord : public ParameterPageTest, public ::testing::WithParamInterface<FlagSet> {};

// The global record is filled from the sample, shown on the page, emptied and then read back from
// the controls. What arrives is compared with the sample after the set's expected changes.
TEST_P(ParameterRecord, RecordToPageToRecordKeepsTheRecord) {
    const FlagSet& set = GetParam();
    // The lists have to be filled before the record is shown, because a combo box without items
    // cannot take an index and would stay at -1.
    Open(set.flags);
    _TestProcedureStruct sample = SampleRecord();
    TestProcedure = sample;
    form->Parameter().UpdateParameterPageUI();
    // Showing a valid record must raise no message; a percentage missing from its list, for one,
    // would be reported here with the message text.
    EXPECT_EQ(sink.Count(), 0u) << sink.Last().text.toStdString();

    // Without this step a row that the page forgets to read would still hold the sample's value,
    // and the comparison would pass by accident.
    TestProcedure.clear();
    form->Parameter().ReadParameterPageToConfig();
    _TestProcedureStruct expected = sample;
    set.expect(expected);
    // Comparing the joined key names with an empty string makes a failure list the keys that
    // differ.
    EXPECT_EQ(RecordDiff(expected, TestProcedure, kNotOnThePage).join(", ").toStdString(), "") << set.name;
    EXPECT_EQ(TestProcedure.SerialNumberLength, sample.SNINDEX + 4);
    // All 40 bytes are compared, since the sample's name fills the field and has no terminator to
    // stop at.
    EXPECT_EQ(std::memcmp(TestProcedure.ModelName, sample.ModelName, 40), 0);
    // RecordDiff sees only fields that a configuration key leads to, so this one is compared
    // directly.
    EXPECT_EQ(TestProcedure.EnableFWAuth, expected.EnableFWAuth);
    // the station settings shown on the page are not read back
    EXPECT_EQ(TestProcedure.PSIDCheck, 0);
}

INSTANTIATE_TEST_SUITE_P(StationFlags, ParameterRecord, ::testing::ValuesIn(kFlagSets),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so "plain station" becomes "plain_station". The
                             // names must also stay unique within the table.
                             QString n = QString::fromLatin1(info.param.name);
                             n.replace(' ', '_');
                             return n.toStdString();
                         });

// Rows whose station setting is off: the page-to-record step writes a fixed value,
// or leaves the field as it was.
TEST_F(ParameterPageTest, GatedRowsWriteTheirForcedValues) {
    // No flags are passed, so the rows below are tested with their station settings off.
    Open();
    constexpr int kLeft = -99;  // the field keeps its value
    const struct {
        form::ControlName control;
        int32_t _TestProcedureStruct::*field;
        int expected;
    } rows[] = {
        {"CheckBox_DisableODT", &_TestProcedureStruct::DisableODT, 0},
        {"CheckBox_PreCR", &_TestProcedureStruct::EnPreCR, 0},
        {"ComboBox_NPSS", &_TestProcedureStruct::NPSS, 0},
        {"CheckBox_ModifyISPCID", &_TestProcedureStruct::ModifyISPCID, 1},
        {"CheckBox_DisableHMB", &_TestProcedureStruct::DisableHMB, 0},
        {"CheckBox_EnableNameSpace", &_TestProcedureStruct::MultiNameSpace, 0},
        {"CheckBox_ModifyVDT", &_TestProcedureStruct::ModifyVDT, 0},
        {"CheckBox_CacheProgram", &_TestProcedureStruct::CacheProgram, 1},
        {"ComboBox_OEMSecurity", &_TestProcedureStruct::Security, 0},
        {"CheckBox_SupportRPMB", &_TestProcedureStruct::SupportRPMB, 0},
        {"CB_EnableAPSTA", &_TestProcedureStruct::EnableAPSTA, 1},
        {"CB_SupportATAPassThrough", &_TestProcedureStruct::SupportATAPassthrough, 0},
        {"CB_IrstCmdEnable", &_TestProcedureStruct::EnabledIrstPassthrough, 0},
        {"CB_IdleGC", &_TestProcedureStruct::EnabledIdleGC, 0},
        {"CB_WriteProtect", &_TestProcedureStruct::EnableWriteProtect, 0},
        {"CB_BdbScan", &_TestProcedureStruct::EnableBdgScan, 0},
        {"CB_BypassExtPwrDn", &_TestProcedureStruct::BypassExtPwrDn, 0},
        {"CB_DownloadEfuseKey", &_TestProcedureStruct::DownloadEfuseKey, 0},
        {"CB_ProgramEfuseKey", &_TestProcedureStruct::ProgramEfuseKey, 0},
        {"CB_ProgramProductionKey", &_TestProcedureStruct::ProgramProductionKey, 0},
        {"CheckBox_WatchDog", &_TestProcedureStruct::WatchDog, kLeft},
        {"ComboBox_ASIC_Level_SD", &_TestProcedureStruct::AsicShutdown, kLeft},
        {"ComboBox_SmartTemperature", &_TestProcedureStruct::SmartTemperatureOption, kLeft},
        {"EDT_TemperatureOffsetA1", &_TestProcedureStruct::SmartTemperatureOffsetA1, kLeft},
        {"EDT_FixModeEraseCntTH", &_TestProcedureStruct::FixModeEraseCntTH, kLeft},
        {"CMB_SeqReadTH", &_TestProcedureStruct::SeqReadTH, kLeft},
        {"EDT_PeCycle", &_TestProcedureStruct::PeCycle, kLeft},
        {"EDT_PS4MaxPower", &_TestProcedureStruct::PS4MaxPower, kLeft},
    };
    // the controls show the opposite of the forced value
    for (const auto& r : rows) {
        // The table mixes check boxes, lists and edits; the casts pick the way to set each one,
        // and those that do not fit give null and are skipped.
        QWidget* w = C(r.control);
        // A row with forced value 1 is unchecked and the others are checked, so a value taken from
        // the control would differ from the expected one.
        if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setChecked(r.expected != 1);
        // The second item is selected where there is one, so a list read by mistake gives 1 and
        // not the forced 0.
        if (auto* c = qobject_cast<QComboBox*>(w)) c->setCurrentIndex(c->count() > 1 ? 1 : -1);
        if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(QStringLiteral("5"));
    }
    // 7 is neither a forced value nor anything the controls were set to. After the read, 7 means
    // the field was left alone, 0 or 1 means it was forced, and a 5 would mean a hidden edit was
    // read: EDT_PeCycle shows 5 but its field must still be 7.
    for (const auto& r : rows) TestProcedure.*r.field = 7;
    form->Parameter().ReadParameterPageToConfig();
    for (const auto& r : rows)
        EXPECT_EQ(TestProcedure.*r.field, r.expected == kLeft ? 7 : r.expected) << r.control;

    // record to page: a hidden cache-program option shows checked
    TestProcedure.CacheProgram = 0;
    // The loop above left this box unchecked and the record holds 0, so the check mark can come
    // only from the update applying the forced value.
    form->Parameter().UpdateParameterPageUI();
    EXPECT_TRUE(On("CheckBox_CacheProgram"));
}

TEST_F(ParameterPageTest, ThresholdsComeFromTheThermalDialogWhenItIsUsed) {
    Open([](__SYSTEM_INI& s) { s.ShowThermalThrottlingSet = 1; });
    // the window's own dialog gets the threshold lists
    ASSERT_NE(form->ThermalThrottlingForm, nullptr);
    EXPECT_EQ(form->ThermalThrottlingForm->findChild<QComboBox*>("CMB_MT1")->count(), 66);
    EXPECT_EQ(form->ThermalThrottlingForm->findChild<QComboBox*>("CMB_MT3")->count(), 81);
    // Kept so that the window can get its own dialog back at the end of the test.
    QPointer<QWidget> own = form->ThermalThrottlingForm;
    QWidget dialog;
    auto* list = new QComboBox(&dialog);
    // The replacement is a plain QWidget, so the object names are what identifies its controls.
    // They must match the names the page looks up.
    list->setObjectName("CMB_MT2");
    list->addItems({"50 C", "51 C", "52 C"});
    auto* delta = new QLineEdit(&dialog);
    delta->setObjectName("EDT_MT2Delta");
    form->ThermalThrottlingForm = &dialog;
    TestProcedure.MT2 = 2;
    TestProcedure.MT2Delta = 9;
    form->Parameter().UpdateParameterPageUI();
    EXPECT_EQ(list->currentIndex(), 2);
    EXPECT_EQ(delta->text(), "9");
    // The dialog now differs from the record (1 against 2, "12" against "9"), and the page's own
    // list is put on 5. The saved 1 and 12 can thus have come from the dialog only.
    list->setCurrentIndex(1);
    delta->setText("12");
    C<QComboBox>("ComboBox_MT2")->setCurrentIndex(5);  // the page's own list is not used
    form->Parameter().ReadParameterPageToConfig();
    EXPECT_EQ(TestProcedure.MT2, 1);
    EXPECT_EQ(TestProcedure.MT2Delta, 12);
    // The local dialog is destroyed when the test body ends, while the window lives on until
    // TearDown. The pointer must not be left on it.
    form->ThermalThrottlingForm = own;
}

// With this setting a clock is shown in two lists, the page's own and the one with the "_B"
// suffix, and the second is the one that is saved.
TEST_F(ParameterPageTest, PowerStateClocksFromThePanelWithFullPowerClock) {
    Open([](__SYSTEM_INI& s) { s.SetFullPowerClock = 1; });
    TestProcedure.PS0SysClock = 4;
    form->Parameter().UpdateParameterPageUI();
    EXPECT_EQ(C<QComboBox>("ComboBox_PS0SysClock")->currentIndex(), 4);
    EXPECT_EQ(C<QComboBox>("ComboBox_PS0SysClock_B")->currentIndex(), 4);
    // loaded and saved without opening the panel: the loaded clocks are saved
    C<QComboBox>("ComboBox_PS0SysClock")->setCurrentIndex(7);
    // The page's list stands at 7 and the "_B" list still at the loaded 4, so saving 4 shows which
    // of them was read.
    form->Parameter().ReadParameterPageToConfig();
    EXPECT_EQ(TestProcedure.PS0SysClock, 4);
}

TEST_F(ParameterPageTest, SerialNumberHooksRunAroundTheSerialRows) {
    Open();
    int refreshes = 0;
    QObject* lengthSender = nullptr;
    // The hook changes the begin serial number while the page is being read. Finding "REFRESHED"
    // in the record later proves that it runs before that row is copied; run afterwards, the old
    // text would be saved.
    form->Hooks.updateSNByMask = [&] {
        ++refreshes;
        C<QLineEdit>("EDT_SNStart")->setText("REFRESHED");
    };
    form->Hooks.snLengthChange = [&](QObject* s) { lengthSender = s; };
    TestProcedure.EnableAutoDateMask = 1;
    // The argument is handed on to the length hook as its sender, which is why the window's
    // address is expected there.
    form->Parameter().UpdateParameterPageUI(form.get());
    EXPECT_EQ(lengthSender, form.get());
    // Showing the record may have called the refresh hook as well, so the count starts again and
    // covers the read alone.
    refreshes = 0;
    form->Parameter().ReadParameterPageToConfig();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(FieldText(TestProcedure.SERIALBEGIN), "REFRESHED");
    // The option is switched off in both the record and its check box, so neither of them can ask
    // for a refresh.
    TestProcedure.EnableAutoDateMask = 0;
    C<QAbstractButton>("CheckBox_AutoDateMask")->setChecked(false);
    refreshes = 0;
    form->Parameter().ReadParameterPageToConfig();
    EXPECT_EQ(refreshes, 0);
}

TEST_F(ParameterPageTest, SlcNamespacePercentageIsFoundByItsText) {
    Open();
    const struct {
        int stored;
        bool listShown;
        const char* shown;  // nullptr: the selection stays
        bool message;
    } cases[] = {
        {30, true, "30%", false},
        {35, true, nullptr, true},
        {35, false, "100%", false},
        {0, true, "0%", false},
    };
    for (const auto& c : cases) {
        sink.Clear();
        auto* list = C<QComboBox>("CMB_SlcNsPercentage");
        // This sets the list's own hidden flag, which can be tested even if the window was never
        // shown. With 35 stored, a shown list keeps its selection and raises the message, while a
        // hidden one goes to "100%" silently.
        list->setHidden(!c.listShown);
        // Item 2 is "20%", a starting point that none of the stored values leads to, so an
        // unchanged selection can be recognised.
        list->setCurrentIndex(2);
        TestProcedure.SlcNsPercentage = c.stored;
        form->Parameter().UpdateParameterPageUI();
        EXPECT_EQ(list->currentText(), c.shown ? QString(c.shown) : QString("20%")) << c.stored;
        EXPECT_EQ(sink.Contains("Can't find the setting in 'SLC NS Percentage' list!"), c.message) << c.stored;
    }
}

// The combo box drops its selection for an index it does not have, and the read takes over that
// -1. A stored 40 is thus not preserved by showing and saving the page.
TEST_F(ParameterPageTest, IndexOutsideItsListSavesMinusOne) {
    Open();
    TestProcedure.FormFactor = 40;
    form->Parameter().UpdateParameterPageUI();
    EXPECT_EQ(C<QComboBox>("ComboBox_FormFactor")->currentIndex(), -1);
    form->Parameter().ReadParameterPageToConfig();
    EXPECT_EQ(TestProcedure.FormFactor, -1);
}

// Unlike the form factor, this row falls back to item 0 when the stored index is too large: 2 and
// 7 both show 0. A -1 stays without a selection.
TEST_F(ParameterPageTest, SeqReadThresholdBeyondTheListShowsTheFirstItem) {
    Open([](__SYSTEM_INI& s) { s.ShowSeqReadTH = 1; });
    const struct {
        int stored;
        int shown;
    } cases[] = {{1, 1}, {2, 0}, {7, 0}, {-1, -1}};
    for (const auto& c : cases) {
        // Set anew for each case, because the read at the end of the previous one has overwritten
        // the field with the shown index.
        TestProcedure.SeqReadTH = c.stored;
        form->Parameter().UpdateParameterPageUI();
        EXPECT_EQ(C<QComboBox>("CMB_SeqReadTH")->currentIndex(), c.shown) << c.stored;
        form->Parameter().ReadParameterPageToConfig();
        EXPECT_EQ(TestProcedure.SeqReadTH, c.shown) << c.stored;
    }
}

// The last four characters are appended to "010000". A shorter serial number is used whole and not
// padded, so "XY" gives the eight characters "010000XY".
TEST_F(ParameterPageTest, ExtensionIdentifierFromTheBeginSerialNumber) {
    Open();
    C<QLineEdit>("EDT_SNStart")->setText("ABCDEFGHWXYZ");
    form->Parameter().UpdateExtID();
    EXPECT_EQ(Text("EDT_ExtId"), "010000WXYZ");
    C<QLineEdit>("EDT_SNStart")->setText("XY");
    form->Parameter().UpdateExtID();
    EXPECT_EQ(Text("EDT_ExtId"), "010000XY");
}

TEST_F(ParameterPageTest, TextRowsAreCutToTheirFields) {
    Open();
    // QLineEdit cuts text to its maximum length by itself. Raising that limit lets the long text
    // reach the read, so the cut to 4 characters here and to 7 for the timeout is made there.
    C<QLineEdit>("Edit_PciVID")->setMaxLength(32767);
    C<QLineEdit>("Edit_PciVID")->setText("1D79FFFF");
    C<QLineEdit>("Edit_FailTimeOut")->setMaxLength(32767);
    C<QLineEdit>("Edit_FailTimeOut")->setText("123456789012");
    form->Parameter().ReadParameterPageToConfig();
    EXPECT_EQ(FieldText(TestProcedure.PCIVendorID), "1D79");
    EXPECT_EQ(FieldText(TestProcedure.FailTimeOut), "1234567");
}

TEST_F(ParameterPageTest, NumbersThatDoNotParse) {
    // The PE cycle row must be shown, otherwise the read would skip it and the field would keep
    // its old value. The two rows fail differently on "x1": the static SLC count becomes 0, the PE
    // cycle count -1.
    Open([](__SYSTEM_INI& s) { s.ShowPeCycle = 1; });
    C<QLineEdit>("EDT_StaticSlcCnt")->setText("x1");
    C<QLineEdit>("EDT_PeCycle")->setText("x1");
    form->Parameter().ReadParameterPageToConfig();
    EXPECT_EQ(TestProcedure.StaticSlcCnt, 0);
    EXPECT_EQ(TestProcedure.PeCycle, -1);
}

}  // namespace
