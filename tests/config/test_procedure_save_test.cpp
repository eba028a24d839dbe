// Saving Config\<name>.ini and the round trip through the file.
#include <QDir>
#include <functional>

#include "config/config_fixture.h"
#include "config/test_procedure_keys.h"

namespace {

using testutil::ConfigFixture;

class SaveTest : public ConfigFixture {
protected:
    // Every station flag that shows a configuration key.
    static void ShowEverything(__SYSTEM_INI& s) {
        s.ShowScanBadCount = s.EnCheckProgTime = s.Show4KChunk = s.ShowWholeCardSLC = s.ShowDisableODT = 1;
        s.ShowCheckPCIeLane = s.ShowCheckTProg = s.ShowSlcTProgSorting = s.ShowTlcTProgSorting = 1;
        s.ShowSlcNsPercentage = s.ShowEfuseSecurity = s.ShowWDBIST = s.ShowRDTDebugSetting = s.ShowTProg = 1;
        s.ShowRDTDisableThermalThrottle = s.ShowRDTEraseDisturbance = s.ShowRdtTestMode = s.ShowRdtTestModeB4 = 1;
        s.ShowRdtRetryEnable = s.ShowRdtNandDelayMin = s.ShowPreCR = s.ShowThermalThrottlingSet = 1;
        s.EnModifyNPSS = s.ShowSmartTemperature = s.ShowSmartTemperatureOffset = s.ShowModifyISPCID = 1;
        s.ShowMultiNameSpace = s.ShowDisableHMB = s.ShowModifyVDT = s.ShowCacheProgram = s.ShowSecurity = 1;
        s.ShowSupportRPMB = s.ShowEnableAPSTA = s.ShowATAPassThrough = s.ShowIrstPassthrough = s.ShowIdleGC = 1;
        s.ShowEnableWriteProtect = s.ShowEnableBdgScan = s.ShowFixModeEraseCntTH = s.ShowSeqReadTH = 1;
        s.ShowPeCycle = s.ShowWarningTemp = s.ShowCriticalTemp = s.ShowPs4MaxPower = s.ShowBypassExtPwrDn = 1;
        s.FWAuthentication = 1;
    }
    QStringList Keys(const char* section, const QString& name = QStringLiteral("T")) const {
        return Ini(name).ReadSection(QString::fromLatin1(section));
    }
    // True when the keys stand next to each other in this order.
    static bool InOrder(const QStringList& keys, const QStringList& run) {
        const int at = keys.indexOf(run.front());
        if (at < 0 || at + run.size() > keys.size()) return false;
        return keys.mid(at, run.size()) == run;
    }
};

TEST_F(SaveTest, NeverWritesPsidCapSortOffsetsOrEraseDisturbance) {
    ShowEverything(SystemIni);
    Write("[PSID]\r\nPSIDCheck=0\r\nPSIDInfo=abc\r\n[CAPSORT]\r\nCapLevel1=5\r\n[RDT]\r\nEraseDisturbance=0\r\n"
          "[FWAuth]\r\nFWAuthenticationOffset1=AB\r\n[TESTPROCEDURE]\r\nSNINDEX=2\r\n");
    ASSERT_TRUE(LoadConfigIni(Path()));
    TestProcedure.PSIDCheck = 1;
    TestProcedure.PSIDInfo = QString(32, 'X');
    TestProcedure.CapLevel1 = 99;
    TestProcedure.RDTBlock.EraseDisturbance = 1;
    TestProcedure.FWAuthenticationOffset[0] = 0x11;
    ASSERT_TRUE(SaveConfigIniFile(Path()));
    const plat::IniFile ini = Ini();
    EXPECT_EQ(ini.ReadSectionValues("PSID"), (QStringList{"PSIDCheck=0", "PSIDInfo=abc"}));
    EXPECT_EQ(ini.ReadSectionValues("CAPSORT"), (QStringList{"CapLevel1=5"}));
    EXPECT_EQ(ini.ReadString("RDT", "EraseDisturbance", "?"), "0");
    EXPECT_EQ(ini.ReadString("FWAuth", "FWAuthenticationOffset1", "?"), "AB");
    EXPECT_EQ(ini.ReadSection("FWAuth"), (QStringList{"FWAuthenticationOffset1", "EnableFWAuth"}));

    // A new file gets its sections in the order of their first write.
    TestProcedure.CopyCompareSetting.MB = 5;
    ASSERT_TRUE(SaveConfigIniFile(Path("New")));
    EXPECT_EQ(Ini("New").ReadSections(), (QStringList{"TESTPROCEDURE", "RDT", "CID", "FWAuth", "CopyCompare"}));
    EXPECT_FALSE(Ini("New").ValueExists("RDT", "EraseDisturbance"));
    EXPECT_EQ(Keys("FWAuth", "New"), QStringList{"EnableFWAuth"});
    EXPECT_EQ(sink.Count(), 0u);

    SystemIni.FWAuthentication = 0;
    ASSERT_TRUE(SaveConfigIniFile(Path("NoAuth")));
    EXPECT_EQ(Ini("NoAuth").ReadSections(), (QStringList{"TESTPROCEDURE", "RDT", "CID", "CopyCompare"}));
}

TEST_F(SaveTest, OrderExceptions) {
    ShowEverything(SystemIni);
    SystemIni.Halcyon = 1;  // shows DownloadWDMPISP; hides the SMART temperature keys
    ASSERT_TRUE(SaveConfigIni(Path()));
    QStringList tp = Keys("TESTPROCEDURE");
    EXPECT_TRUE(InOrder(tp, {"DownloadWDMPISP", "DisableODT", "ModelName"})) << tp.join(',').toStdString();
    EXPECT_TRUE(InOrder(tp, {"FormatLabel", "DownloadEfuseKey", "ProgramEfuseKey", "ProgramProductionKey"}));
    EXPECT_EQ(tp.back(), "ProgramProductionKey");
    EXPECT_FALSE(tp.contains("SNLEN"));
    QStringList cid = Keys("CID");
    EXPECT_TRUE(InOrder(cid, {"DisableHMB", "SmartTemperatureOffsetA1"})) << cid.join(',').toStdString();
    EXPECT_FALSE(cid.contains("SmartTemperatureOption"));

    SystemIni.Halcyon = 0;
    ASSERT_TRUE(SaveConfigIni(Path("B")));
    tp = Keys("TESTPROCEDURE", "B");
    EXPECT_TRUE(InOrder(tp, {"SlcNsPercentage", "DisableODT", "ModelName"})) << tp.join(',').toStdString();
    cid = Keys("CID", "B");
    EXPECT_TRUE(InOrder(cid, {"NVMeSSVID", "ModifyISPCID", "MultiNameSpace", "DisableHMB", "SmartTemperatureOption",
                              "SmartTemperatureValue", "SmartTemperatureOffsetA1", "SmartTemperatureOffsetA2",
                              "SmartTemperatureOffsetA3", "SmartTemperatureOffsetA4", "SmartTemperatureOffsetA5",
                              "SmartTemperatureOffsetA6", "ModifyVDT"}))
        << cid.join(',').toStdString();
    EXPECT_EQ(Keys("RDT", "B").front(), "RefMode");
    EXPECT_EQ(Keys("RDT", "B").back(), "RdtTlcDelayMin");
}

TEST_F(SaveTest, KeysAreWrittenOnlyUnderTheirCondition) {
    using Station = std::function<void(__SYSTEM_INI&)>;
    struct Expect {
        const char* section;
        const char* key;
        bool written;
    };
    const struct {
        const char* name;
        Station station;
        std::vector<Expect> expect;
    } rows[] = {
        {"no flags", [](__SYSTEM_INI&) {},
         {{"TESTPROCEDURE", "ScanBadCount", false}, {"TESTPROCEDURE", "MinProgSpeed", false},
          {"TESTPROCEDURE", "Enable4KChunk", false}, {"TESTPROCEDURE", "DisableODT", false},
          {"TESTPROCEDURE", "DownloadEfuseKey", false}, {"TESTPROCEDURE", "CheckRDTResult", true},
          {"TESTPROCEDURE", "PretestOption", true}, {"CID", "ModifyISPCID", true}, {"CID", "WatchDog", false},
          {"CID", "AsicShutdown", false}, {"CID", "MT2", true}, {"CID", "MT1Delta", false},
          {"CID", "EnableWriteProtect", false}, {"RDT", "TLCTProgBersTH", false}, {"RDT", "SLCLoop", true},
          {"FWAuth", "EnableFWAuth", false}, {"CopyCompare", "MB", true}}},
        {"shown", [](__SYSTEM_INI& s) {
             s.ShowScanBadCount = s.EnCheckProgTime = s.Show4KChunk = s.ShowRWODTAlwaysOn = 1;
             s.ShowThermalThrottlingSet = s.ShowRDTDebugSetting = s.FWAuthentication = 1;
             s.ShowEnableWriteProtect = 1;
         },
         {{"TESTPROCEDURE", "ScanBadCount", true}, {"TESTPROCEDURE", "MinProgSpeed", true},
          {"TESTPROCEDURE", "TestWritePerformance", true}, {"TESTPROCEDURE", "Enable4KChunk", true},
          {"TESTPROCEDURE", "DisableODT", true}, {"CID", "MT3Delta", true}, {"CID", "EnableWriteProtect", true},
          {"RDT", "TestBlockCnt", true}, {"FWAuth", "EnableFWAuth", true},
          {"FWAuth", "FWAuthenticationOffset1", false}}},
        {"Ember", [](__SYSTEM_INI& s) { s.Show4KChunk = s.EmberFirmware = 1; },
         {{"TESTPROCEDURE", "Enable4KChunk", false}}},
        {"Marlow", [](__SYSTEM_INI& s) { s.Show4KChunk = s.Marlow = s.Halcyon = 1; },
         {{"TESTPROCEDURE", "Enable4KChunk", false}, {"TESTPROCEDURE", "DownloadWDMPISP", false}}},
        {"Halcyon", [](__SYSTEM_INI& s) { s.Halcyon = s.ShowThermalThrottlingSet = s.ShowSmartTemperature = 1; },
         {{"TESTPROCEDURE", "DownloadWDMPISP", true}, {"CID", "AsicShutdown", true}, {"CID", "ReadScrub", true},
          {"CID", "MT1Delta", true}, {"CID", "SmartTemperatureValue", false}}},
        {"Halcyon with vendor folder", [](__SYSTEM_INI& s) { s.Halcyon = s.VendorFirmwareFolderFound = 1; },
         {{"TESTPROCEDURE", "DownloadWDMPISP", false}}},
    };
    int n = 0;
    for (const auto& row : rows) {
        SystemIni.clear();
        row.station(SystemIni);
        const QString name = QStringLiteral("C%1").arg(n++);
        ASSERT_TRUE(SaveConfigIni(Path(name))) << row.name;
        const plat::IniFile ini = Ini(name);
        for (const auto& e : row.expect) EXPECT_EQ(ini.ValueExists(e.section, e.key), e.written) << row.name << " " << e.key;
    }
}

TEST_F(SaveTest, HiddenKeysKeepWhatTheFileHolds) {
    Write("[CID]\r\nWatchDog=1\r\nAsicShutdown=5\r\nModifyISPCID=0\r\nPeCycle=3000\r\n");
    ASSERT_TRUE(LoadConfigIni(Path()));
    EXPECT_EQ(TestProcedure.WatchDog, 0);
    EXPECT_EQ(TestProcedure.ModifyISPCID, 1);
    ASSERT_TRUE(SaveConfigIniFile(Path()));
    const plat::IniFile ini = Ini();
    EXPECT_EQ(ini.ReadString("CID", "WatchDog", ""), "1");
    EXPECT_EQ(ini.ReadString("CID", "AsicShutdown", ""), "5");
    EXPECT_EQ(ini.ReadString("CID", "PeCycle", ""), "3000");
    EXPECT_EQ(ini.ReadString("CID", "ModifyISPCID", ""), "1");  // written back as loaded
}

TEST_F(SaveTest, ValueForms) {
    _TestProcedureStruct& r = TestProcedure;
    CopyToField(r.OrrinComponentID, QStringLiteral("  108739"));
    r.FormatFS = 200;
    r.DoQC = 1;
    r.SNINDEX = 16;
    r.SerialNumberLength = 99;  // no key
    r.CapacitySectors = 1234;   // no key
    CopyToField(r.ModelName, QStringLiteral(" Model X "));
    ConfigHooks().formatLabel = [] { return QStringLiteral("LABEL"); };
    ASSERT_TRUE(SaveConfigIni(Path()));
    const QByteArray text = Read();
    EXPECT_TRUE(text.contains("\r\nOrrinComponentID=\"  108739\"\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("\r\nFormatFS=-56\r\n"));
    EXPECT_TRUE(text.contains("\r\nDoQC=1\r\n"));
    EXPECT_TRUE(text.contains("\r\nDoPretest=0\r\n"));
    EXPECT_TRUE(text.contains("\r\nSNINDEX=16\r\n"));
    EXPECT_TRUE(text.contains("\r\nFormatLabel=LABEL\r\n"));
    EXPECT_FALSE(text.contains("SerialNumberLength"));
    EXPECT_FALSE(text.contains("CapacitySectors"));
    EXPECT_FALSE(text.contains("ReadRDTResultRun"));
    EXPECT_FALSE(text.contains("VDT"));

    r.clear();
    ResetConfigHooks();
    ASSERT_TRUE(LoadConfigIni(Path()));
    EXPECT_EQ(FieldText(r.OrrinComponentID), "  108739");
    EXPECT_EQ(r.FormatFS, 200);
    EXPECT_EQ(r.SNINDEX, 16);
    EXPECT_EQ(r.SerialNumberLength, 20);
    EXPECT_EQ(FieldText(r.ModelName), "Model X");  // the profile functions trim values
    EXPECT_EQ(ConfigHooks().formatLabel(), "LABEL");
}

TEST_F(SaveTest, RoundTripKeepsUnknownKeysAndValues) {
    ShowEverything(SystemIni);
    Write("; station comment\r\n[TESTPROCEDURE]\r\nFlashPartNum=TH58TFT0\r\nUnknownKey=keep me\r\nDoQC=1\r\n"
          "SNINDEX=12\r\nFormatLabel=DATA\r\nModelName=NVMe SSD 512GB\r\nSERIALBEGIN=XY0001\r\n"
          "OrrinComponentID=\" 12345\"\r\nCHSelect1=0\r\nFlashClock=3\r\n"
          "[RDT]\r\nSLCLoop=9\r\nTestBlockCnt=100\r\nRdtTestModeLoop=7\r\n"
          "[CID]\r\nPCIVendorID=1B4B\r\nMT1=40\r\nMT2Delta=3\r\nSmartTemperatureValue=60\r\nVDT12Level=2\r\n"
          "[FWAuth]\r\nEnableFWAuth=1\r\nFWAuthenticationOffset5=3C\r\n"
          "[CopyCompare]\r\nPattern=2\r\n[Custom]\r\nMine=1\r\n");
    ASSERT_TRUE(LoadConfigIni(Path()));
    ASSERT_TRUE(SaveConfigIniFile(Path()));
    const plat::IniFile ini = Ini();
    EXPECT_EQ(ini.ReadString("TESTPROCEDURE", "UnknownKey", ""), "keep me");
    EXPECT_EQ(ini.ReadString("CID", "VDT12Level", ""), "2");
    EXPECT_EQ(ini.ReadString("Custom", "Mine", ""), "1");
    EXPECT_EQ(ini.ReadString("FWAuth", "FWAuthenticationOffset5", ""), "3C");
    EXPECT_TRUE(Read().startsWith("; station comment\r\n[TESTPROCEDURE]\r\nFlashPartNum=TH58TFT0\r\nUnknownKey="));
    EXPECT_EQ(TestProcedure.FWAuthenticationOffset[4], 0x3C);

    // load -> save -> load -> save gives the same file: every saved value survives.
    ASSERT_TRUE(SaveConfigIni(Path("A")));
    TestProcedure.clear();
    ResetConfigHooks();
    ASSERT_TRUE(LoadConfigIni(Path("A")));
    ASSERT_TRUE(SaveConfigIni(Path("B")));
    EXPECT_EQ(Read("A"), Read("B"));
    EXPECT_TRUE(Read("A").contains("\r\nRdtTestModeLoop=7\r\n"));
    EXPECT_TRUE(Read("A").contains("\r\nSERIALBEGIN=XY0001\r\n"));
    EXPECT_TRUE(Read("A").contains("\r\nFormatLabel=DATA\r\n"));
    EXPECT_EQ(sink.Count(), 0u);
}

TEST_F(SaveTest, ReadOnlyFile) {
    Write("[TESTPROCEDURE]\r\nDoQC=0\r\n");
    SetReadOnly();
    TestProcedure.DoQC = 1;
    EXPECT_FALSE(SaveConfigIni(Path()));
    ASSERT_EQ(sink.Count(), 1u);  // the save stopped at the first refused write
    EXPECT_EQ(sink.Last().caption, "Error");
    EXPECT_EQ(sink.Last().text, "Unable to write to " + Path());
    EXPECT_EQ(Read(), "[TESTPROCEDURE]\r\nDoQC=0\r\n");

    sink.Clear();
    EXPECT_TRUE(SaveConfigIniFile(Path()));  // clears the read-only protection first
    EXPECT_EQ(sink.Count(), 0u);
    EXPECT_EQ(Ini().ReadString("TESTPROCEDURE", "DoQC", ""), "1");
    EXPECT_TRUE(QFileInfo(Path()).permissions() & QFileDevice::WriteOwner);
}

// A save is one rewrite of the file with the bytes that the keys written one by
// one into the file give (the sections in the order of the save).
TEST_F(SaveTest, OneRewriteWithTheBytesOfKeyByKeyWrites) {
    ShowEverything(SystemIni);
    const QByteArray start =
        "; station comment\r\n[testprocedure]\r\nUnknownKey=keep\r\ndoqc=0\r\n\r\n[Custom]\r\nMine=1\r\n"
        "[cid]\r\nMT1=40\r\n[PSID]\r\nPSIDInfo=abc";
    for (const char* name : {"T", "K"}) Write(start, name);
    TestProcedure.DoQC = 1;
    TestProcedure.MT1 = 0;
    CopyToField(TestProcedure.ModelName, QStringLiteral(" Model X"));
    TestProcedure.RDTBlock.SLCLoop = 9;
    TestProcedure.FWAuthenticationOffset[3] = 0x3C;

    {
        using namespace cfgkeys;
        plat::IniFile ini(Path("K"));
        _TestProcedureStruct& r = TestProcedure;
        for (auto [section, phase] : {std::pair{&TestProcedureSection(), Phase::Main}, {&RdtSection(), Phase::Main},
                                      {&CidSection(), Phase::Main}, {&TestProcedureSection(), Phase::AfterCid},
                                      {&FwAuthSection(), Phase::Main}, {&CopyCompareSection(), Phase::Main}})
            ASSERT_TRUE(WriteSection(ini, *section, r, phase));
    }

    int rewrites = 0;
    plat::SetIniRewriteObserver([&rewrites](const QString&) { ++rewrites; });
    const bool saved = SaveConfigIniFile(Path("T"));
    plat::SetIniRewriteObserver({});
    ASSERT_TRUE(saved);
    EXPECT_EQ(rewrites, 1);
    EXPECT_EQ(Read("T"), Read("K"));
    EXPECT_GT(Read("T").count("\r\n"), 200);  // the whole record went into that one rewrite
    EXPECT_EQ(sink.Count(), 0u);

    // Nothing else is left in the folder (the temporary file was renamed over).
    EXPECT_EQ(QDir(dir.File("Config")).entryList(QDir::Files), (QStringList{"K.ini", "T.ini"}));
}

TEST_F(SaveTest, UnwritableFolderStopsAtTheFirstKey) {
    const QString path = dir.File("Missing/Folder/X.ini");
    EXPECT_FALSE(SaveConfigIniFile(path));
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Last().text, "Unable to write to " + path);
}

TEST_F(SaveTest, ConfigFilePathStaysInTheConfigFolder) {
    ProgramFolderPath = dir.File("station/");
    dir.Write("station/config/Default.ini", "[TESTPROCEDURE]\r\n");  // any letter case
    EXPECT_EQ(ConfigFilePath("Default").toStdString(), dir.File("station/config/Default.ini").toStdString());
    EXPECT_EQ(ConfigFilePath("NEW").toStdString(), dir.File("station/config/NEW.ini").toStdString());
    for (const char* bad : {"", " ", "..", "..\\System", "../System", "a/b", "C:x"})
        EXPECT_TRUE(ConfigFilePath(QString::fromLatin1(bad)).isEmpty()) << bad;
    EXPECT_FALSE(LoadConfigIni(ConfigFilePath("..")));
}

}  // namespace
