/*
 * Checks loading System.ini into the global SystemIni, the settings derived on the way, and
 * writing keys back. A load applies the edition rule, picks a firmware folder, measures the images
 * in it and settles the Ember state, which in turn sets the defaults of several keys; a change
 * early in that chain shows in later fields. Tests put files and folders into a StationFolder and
 * install a message sink or window effects before calling ReadSystemIni, because the load itself
 * shows boxes and calls the effects. Write-back tests work the other way, from the record to the
 * file.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <functional>

#include "common/station_folder.h"
#include "config/system_ini.h"
#include "platform/ini_file.h"
#include "platform/messages.h"

namespace {

using testutil::StationFolder;

// Stored as FlashDB/Flash.Set, this text makes the load set UseBetaDataBase to 0. With no such
// file the flag is 1.
const char kReleaseDatabase[] =
    "[QV5520RN-DataBase-V1.00]\n"
    "A0=B17A_TLC_512Gb\n"
    "A1=[END]\n"
    "B17A_TLC_512Gb=2C C3 08 32 E6 00 16 2 1\n";

// Nothing is put between the two parts, so root has to end with its own separator.
QString Expected(const QString& root, const char* folder) { return root + QLatin1String(folder); }

struct FieldCase {
    const char* name;
    std::function<int(const __SYSTEM_INI&)> get;
    int withoutFile;  // no System.ini: zero or empty, never the read default
    int emptyFile;    // an empty System.ini: the key's default
};

// A row with two different numbers, such as Port with 0 and 20000, tells a load that did not reach
// the keys from one that took the defaults. Rows with 0 twice catch a default that is switched on
// by mistake; some of them, such as ShowMultiNameSpace, have another default in the Ember state.
const FieldCase kFieldCases[] = {
    {"SaveLogFile", [](const __SYSTEM_INI& s) { return s.SaveLogFile; }, 0, 1},
    {"EnableDebugLog", [](const __SYSTEM_INI& s) { return s.EnableDebugLog; }, 0, 1},
    {"ShowMostUsedCID", [](const __SYSTEM_INI& s) { return s.ShowMostUsedCID; }, 0, 1},
    {"DoNotCheckFlashConfiguration", [](const __SYSTEM_INI& s) { return s.DoNotCheckFlashConfiguration; }, 0, 1},
    {"LoadA2", [](const __SYSTEM_INI& s) { return s.LoadA2; }, 0, 1},
    {"USBRDTResultDoNotPowerOff", [](const __SYSTEM_INI& s) { return s.USBRDTResultDoNotPowerOff; }, 0, 1},
    {"ReadRDTThenPowerOff", [](const __SYSTEM_INI& s) { return s.ReadRDTThenPowerOff; }, 0, 1},
    {"RDTTurnOnStop", [](const __SYSTEM_INI& s) { return s.RDTTurnOnStop; }, 0, 1},
    {"RS232Parity", [](const __SYSTEM_INI& s) { return s.RS232Parity; }, 0, 2},
    {"IPHigh", [](const __SYSTEM_INI& s) { return s.IPHigh; }, 0, 127},
    {"IPMid1", [](const __SYSTEM_INI& s) { return s.IPMid1; }, 0, 0},
    {"IPLow", [](const __SYSTEM_INI& s) { return s.IPLow; }, 0, 1},
    {"Port", [](const __SYSTEM_INI& s) { return s.Port; }, 0, 20000},
    {"RDTResultSize", [](const __SYSTEM_INI& s) { return s.RDTResultSize; }, 0, 320},
    {"SizeOfPPID", [](const __SYSTEM_INI& s) { return s.SizeOfPPID; }, 0, 32},
    {"StatusBinSize", [](const __SYSTEM_INI& s) { return s.StatusBinSize; }, 0, -1},
    {"FormatPowerOnDelay", [](const __SYSTEM_INI& s) { return s.FormatPowerOnDelay; }, 0, 8000},
    {"ShowModifyISPCID", [](const __SYSTEM_INI& s) { return s.ShowModifyISPCID; }, 0, 0},
    {"ShowMultiNameSpace", [](const __SYSTEM_INI& s) { return s.ShowMultiNameSpace; }, 0, 0},
    {"EmberFirmware", [](const __SYSTEM_INI& s) { return s.EmberFirmware; }, 0, 0},
    {"VendorFirmwareFolderFound", [](const __SYSTEM_INI& s) { return s.VendorFirmwareFolderFound; }, 0, 0},
};

TEST(SystemIniLoad, WithoutSystemIniEveryFieldStaysZero) {
    StationFolder station;
    plat::MessageSink sink;
    station.Text("FlashSet.ini", "[FlashDrivingSet]\nFlashODT=3\n");
    SystemIni.SaveLogFile = 1;  // cleared by the load
    ReadSystemIni();
    for (const auto& c : kFieldCases) EXPECT_EQ(c.get(SystemIni), c.withoutFile) << c.name;
    EXPECT_TRUE(SystemIni.SubNqnDomainName.isEmpty());
    // The load does not clear this path, as the next test shows, so it must already be empty when
    // the load starts.
    EXPECT_TRUE(FirmwareFolderPath.isEmpty());
    EXPECT_EQ(sink.Count(), 0u);
    EXPECT_EQ(SystemIni.FlashSetLoaded, 1);  // FlashSet.ini is still read
    EXPECT_EQ(SystemIni.FlashODT, 3);
    EXPECT_EQ(SystemIni.UseBetaDataBase, 1);  // no database: not the released one
}

TEST(SystemIniLoad, WithoutSystemIniTheLengthsKeepTheirValues) {
    StationFolder station;
    // Values are planted after the station is made, so that what is found later was left alone by
    // the load.
    FirmwareFolderPath = QStringLiteral("kept");
    IspCore0Length = 5;
    ReadSystemIni();
    EXPECT_EQ(FirmwareFolderPath, QStringLiteral("kept"));
    EXPECT_EQ(IspCore0Length, 5);
}

TEST(SystemIniLoad, EmptySystemIniGivesEveryDefault) {
    StationFolder station;
    plat::MessageSink sink;
    station.Text("System.ini", "");
    // An empty file counts as present, so the load goes its full way: keys take their defaults,
    // the folder search falls back to B27B, and the image check finds two lengths of 0.
    ReadSystemIni();
    for (const auto& c : kFieldCases) EXPECT_EQ(c.get(SystemIni), c.emptyFile) << c.name;
    EXPECT_EQ(SystemIni.SubNqnDomainName, QLatin1String(kDefaultSubNqnDomainName));
    EXPECT_TRUE(SystemIni.DefaultPassword.isEmpty());
    EXPECT_EQ(FirmwareFolderPath, Expected(station.Root(), "Firmware\\B27B\\"));
    // No image in the folder: one box naming the folder and both lengths.
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Last().caption, QStringLiteral("Error"));
    EXPECT_EQ(sink.Last().text, QStringLiteral("ApplicationFwPath = %1\n\rFwCore0 fileLen = 0\n\rFwCore1 fileLen = 0\n\r")
                                    .arg(FirmwareFolderPath));
}

TEST(SystemIniLoad, SystemIniIsTakenFromTheExecutableFolder) {
    StationFolder station;
    plat::MessageSink sink;
    station.Text("System.ini", "[OPTION]\nSizeOfPPID=20\n");
    ProgramFolderPath = station.File("elsewhere/");  // the program folder does not decide
    ReadSystemIni();
    // The value 20 differs from the default of 32, so it must come from the file in the station
    // root.
    EXPECT_EQ(SystemIni.SizeOfPPID, 20);
}

// ini and folders are the input, and the rest is what the load must derive from them. The order in
// folders is the order of creation, not of the search.
struct EditionCase {
    const char* name;
    const char* ini;
    std::vector<const char*> folders;
    int halcyon, halcyon2, marlow, channelFw2, vendorFound, ember;
    const char* folder;
};

TEST(SystemIniLoad, EditionRuleAndFirmwareFolder) {
    // The rule can override the file: Marlow=1 with Halcyon2=1 ends with Halcyon at 1 and Halcyon2
    // at 0, and Halcyon2=1 turns Halcyon on although the file says 0. With Halcyon=1 the path is
    // WD\BiCS3 even when just B17 exists. Finding a vendor folder forces ChannelFW2 to 0; with
    // none, ChannelFW2=1 is enough to set EmberFirmware without an image.
    const EditionCase cases[] = {
        {"Marlow wins over Halcyon2", "[OPTION]\nMarlow=1\nHalcyon2=1\n", {}, 1, 0, 1, 0, 0, 0,
         "Firmware\\TSB\\BiCS4\\"},
        {"Halcyon2 forces Halcyon", "[OPTION]\nHalcyon2=1\nHalcyon=0\n", {}, 1, 1, 0, 0, 0, 0,
         "Firmware\\WD\\BiCS3\\"},
        {"Halcyon takes WD BiCS3 untested", "[OPTION]\nHalcyon=1\n", {"Firmware/B17"}, 1, 0, 0, 0, 0, 0,
         "Firmware\\WD\\BiCS3\\"},
        {"vendor folder keeps ChannelFW2 off", "[OPTION]\nChannelFW2=1\n", {"Firmware/WD/BiCS4"}, 0, 0, 0, 0, 1, 0,
         "Firmware\\WD\\BiCS4\\"},
        {"vendor folders in order", "", {"Firmware/SamsungV3", "Firmware/TSB/BiCS3"}, 0, 0, 0, 0, 1, 0,
         "Firmware\\TSB\\BiCS3\\"},
        {"folder names match without case", "", {"firmware/samsungv5"}, 0, 0, 0, 0, 1, 0,
         "Firmware\\SamsungV5\\"},
        {"ChannelFW2 without vendor folder", "[OPTION]\nChannelFW2=1\n", {"Firmware/B16", "Firmware/B27A"}, 0, 0, 0,
         1, 0, 1, "Firmware\\B16\\"},
        {"B17 first", "", {"Firmware/B27A", "Firmware/B17"}, 0, 0, 0, 0, 0, 0, "Firmware\\B17\\"},
        {"B27B when nothing exists", "", {}, 0, 0, 0, 0, 0, 0, "Firmware\\B27B\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationFolder station;
        plat::MessageSink sink;
        station.Text("System.ini", c.ini);
        // The folders must exist before the load, which searches for them. TSB\BiCS3 is chosen
        // over SamsungV3 although it is created second, and the path uses the search's own
        // spelling, so samsungv5 on disk is reported as SamsungV5.
        for (const char* f : c.folders) station.Folder(QLatin1String(f));
        ReadSystemIni();
        EXPECT_EQ(SystemIni.Halcyon, c.halcyon);
        EXPECT_EQ(SystemIni.Halcyon2, c.halcyon2);
        EXPECT_EQ(SystemIni.Marlow, c.marlow);
        EXPECT_EQ(SystemIni.ChannelFW2, c.channelFw2);
        EXPECT_EQ(SystemIni.VendorFirmwareFolderFound, c.vendorFound);
        EXPECT_EQ(SystemIni.EmberFirmware, c.ember);
        EXPECT_EQ(FirmwareFolderPath, Expected(station.Root(), c.folder));
    }
}

struct ImageCase {
    const char* name;
    const char* folder;  // under the program folder
    int core0, core0A1, core0A2, core1, rdt0, rdt1;  // -1: no file
    int ispCore0, ispCore1, large, ember, emberLarge;
    bool errorBox;
};

TEST(SystemIniLoad, ImageLengthsAndTheEmberRule) {
    // The limits must be exceeded, not just reached: 0xA0000 is 655360, so 655361 bytes of core 0
    // in B17 set Ember and 655360 do not; 0x20000 is 131072, so core 1 counts as large from
    // 131073. LargeCore1Image looks at core 1 alone, which is why a B16 row has it, while
    // EmberLargeCore1 needs Ember as well. A missing or empty core 0 falls back to the A1 file,
    // and a missing A1 to A2. The box needs both lengths at 0, so core 1 alone raises none.
    const ImageCase cases[] = {
        {"core0 above 0xA0000 in B17", "Firmware/B17", 655361, -1, -1, 1000, 7, 9, 655361, 1000, 0, 1, 0, false},
        {"core0 of exactly 0xA0000", "Firmware/B17", 655360, -1, -1, 1000, -1, -1, 655360, 1000, 0, 0, 0, false},
        {"large core1 with Ember", "Firmware/B17", 655361, -1, -1, 131073, -1, -1, 655361, 131073, 1, 1, 1, false},
        {"core1 of exactly 0x20000", "Firmware/B17", 655361, -1, -1, 131072, -1, -1, 655361, 131072, 0, 1, 0, false},
        {"large core0 outside B17", "Firmware/B16", 700000, -1, -1, 131073, -1, -1, 700000, 131073, 1, 0, 0, false},
        {"A1 when core0 is missing", "Firmware/B16", -1, 4096, 8192, 100, -1, -1, 4096, 100, 0, 0, 0, false},
        {"A1 when core0 is empty", "Firmware/B16", 0, 4096, -1, 100, -1, -1, 4096, 100, 0, 0, 0, false},
        {"A2 after A1", "Firmware/B16", -1, -1, 8192, 100, -1, -1, 8192, 100, 0, 0, 0, false},
        {"only core1", "Firmware/B16", -1, -1, -1, 100, -1, -1, 0, 100, 0, 0, 0, false},
        {"both lengths 0", "Firmware/B16", 0, -1, -1, 0, 5, 5, 0, 0, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationFolder station;
        plat::MessageSink sink;
        station.Text("System.ini", "[OPTION]\n");
        const QString dir = QLatin1String(c.folder) + QLatin1Char('/');
        station.Folder(dir);
        // -1 writes no file while 0 writes an empty one; core 0 treats both as a reason to try A1,
        // and the rows need the two apart.
        auto image = [&](const char* name, int size) {
            if (size >= 0) station.Image(dir + QLatin1String(name), size);
        };
        image("ISP5520RN_core0.bin", c.core0);
        image("ISP5520RN_core0_A1.bin", c.core0A1);
        image("ISP5520RN_core0_A2.bin", c.core0A2);
        image("ISP5520RN_core1.bin", c.core1);
        image("ISP5520RN_RDT_core0.bin", c.rdt0);
        image("ISP5520RN_RDT_core1.bin", c.rdt1);
        ReadSystemIni();
        EXPECT_EQ(IspCore0Length, c.ispCore0);
        EXPECT_EQ(IspCore1Length, c.ispCore1);
        // A missing RDT file must give length 0, so the row's -1 is raised to 0.
        EXPECT_EQ(RdtCore0Length, std::max(c.rdt0, 0));
        EXPECT_EQ(RdtCore1Length, std::max(c.rdt1, 0));
        EXPECT_EQ(SystemIni.LargeCore1Image, c.large);
        EXPECT_EQ(SystemIni.EmberFirmware, c.ember);
        EXPECT_EQ(SystemIni.EmberLargeCore1, c.emberLarge);
        EXPECT_EQ(SystemIni.B17LargeIsp, c.ember);  // no row turns on ChannelFW2
        EXPECT_EQ(sink.Count(), c.errorBox ? 1u : 0u);
        // The family decides the defaults of the gates and the result size.
        EXPECT_EQ(SystemIni.RDTResultSize, c.ember ? 3424 : 320);
        EXPECT_EQ(SystemIni.ShowModifyISPCID, c.ember);
        EXPECT_EQ(SystemIni.ShowDisableHMB, c.ember);
    }
}

TEST(SystemIniLoad, TheB17RuleLooksAtTheFirmwareFolderNameOnly) {
    // The station's own folder name contains B17 while the image lies in Firmware/B16. The core 0
    // size is above the limit, so a search for B17 in the whole path would set Ember.
    StationFolder station(QStringLiteral("B17station"));
    station.Text("System.ini", "");
    station.Image("Firmware/B16/ISP5520RN_core0.bin", 655361);
    ReadSystemIni();
    EXPECT_EQ(IspCore0Length, 655361);
    EXPECT_EQ(SystemIni.EmberFirmware, 0);
}

struct GateCase {
    const char* name;
    const char* extraIni;
    bool ember;  // a B17 core-0 image above 0xA0000
    int multiNameSpace, writeProtect, bdgScan, rdtResultSize, slcNsPercentage;
};

TEST(SystemIniLoad, EditionDependentDefaults) {
    // Ember supplies defaults that a key in the file can override: RDTResultSize=100 stays 100 in
    // both states. ShowSlcNsPercentage is different: the same 1 in the file stays 1 with Ember and
    // becomes 0 without it. ChannelFW2=1 keeps Ember but takes the multi-namespace default back to
    // 0.
    const GateCase cases[] = {
        {"Ember", "[OPTION]\nShowSlcNsPercentage=1\n", true, 1, 1, 1, 3424, 1},
        {"Ember with FW2", "[OPTION]\nChannelFW2=1\n", true, 0, 1, 1, 3424, 0},
        {"not Ember", "[OPTION]\nShowSlcNsPercentage=1\n", false, 0, 0, 0, 320, 0},
        {"a value in the file wins", "[OPTION]\nRDTResultSize=100\nShowMultiNameSpace=0\nShowEnableBdgScan=1\n",
         true, 0, 1, 1, 100, 0},
        {"a value in the file wins without Ember", "[OPTION]\nRDTResultSize=100\nShowEnableWriteProtect=1\n", false,
         0, 1, 0, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationFolder station;
        plat::MessageSink sink;
        station.Text("System.ini", c.extraIni);
        // The image also brings the B17 folder into being, so the load picks it; 655361 bytes are
        // one more than the limit and 1000 are far below.
        station.Image("Firmware/B17/ISP5520RN_core0.bin", c.ember ? 655361 : 1000);
        ReadSystemIni();
        EXPECT_EQ(SystemIni.EmberFirmware, c.ember ? 1 : 0);
        EXPECT_EQ(SystemIni.ShowMultiNameSpace, c.multiNameSpace);
        EXPECT_EQ(SystemIni.ShowEnableWriteProtect, c.writeProtect);
        EXPECT_EQ(SystemIni.ShowEnableBdgScan, c.bdgScan);
        EXPECT_EQ(SystemIni.RDTResultSize, c.rdtResultSize);
        EXPECT_EQ(SystemIni.ShowSlcNsPercentage, c.slcNsPercentage);
    }
}

struct AdjustCase {
    const char* name;
    const char* ini;
    std::function<int(const __SYSTEM_INI&)> get;
    int expected;
};

TEST(SystemIniLoad, AdjustmentsWhileReading) {
    // SizeOfPPID is held from above only, so 0 and -3 pass, while FormatPowerOnDelay is held from
    // below at 8000. DoDumpSysBlock and the sorting flags are dropped when the Show key that gates
    // them is off. RS232Parity=abc gives the default 2, not 0. The sum of 3 stands for three byte
    // flags at 1, and UseBetaDataBase=0 turns into 1 because there is no database.
    const AdjustCase cases[] = {
        {"SizeOfPPID above 32", "[OPTION]\nSizeOfPPID=40\n", [](const __SYSTEM_INI& s) { return s.SizeOfPPID; }, 32},
        {"SizeOfPPID 33", "[OPTION]\nSizeOfPPID=33\n", [](const __SYSTEM_INI& s) { return s.SizeOfPPID; }, 32},
        {"SizeOfPPID 32 stays", "[OPTION]\nSizeOfPPID=32\n", [](const __SYSTEM_INI& s) { return s.SizeOfPPID; }, 32},
        {"SizeOfPPID 0 stays", "[OPTION]\nSizeOfPPID=0\n", [](const __SYSTEM_INI& s) { return s.SizeOfPPID; }, 0},
        {"SizeOfPPID negative stays", "[OPTION]\nSizeOfPPID=-3\n",
         [](const __SYSTEM_INI& s) { return s.SizeOfPPID; }, -3},
        {"FormatPowerOnDelay 7999", "[OPTION]\nFormatPowerOnDelay=7999\n",
         [](const __SYSTEM_INI& s) { return s.FormatPowerOnDelay; }, 8000},
        {"FormatPowerOnDelay 9000", "[OPTION]\nFormatPowerOnDelay=9000\n",
         [](const __SYSTEM_INI& s) { return s.FormatPowerOnDelay; }, 9000},
        {"DoDumpSysBlock without its gate", "[FUNCTION]\nDoDumpSysBlock=1\n[OPTION]\nShowDumpSysBlock=0\n",
         [](const __SYSTEM_INI& s) { return s.DoDumpSysBlock; }, 0},
        {"DoDumpSysBlock with its gate", "[FUNCTION]\nDoDumpSysBlock=1\n[OPTION]\nShowDumpSysBlock=1\n",
         [](const __SYSTEM_INI& s) { return s.DoDumpSysBlock; }, 1},
        {"SLC sorting without ShowCheckTProg", "[OPTION]\nShowSlcTProgSorting=1\nShowTlcTProgSorting=1\n",
         [](const __SYSTEM_INI& s) { return s.ShowSlcTProgSorting + s.ShowTlcTProgSorting; }, 0},
        {"SLC sorting with ShowCheckTProg", "[OPTION]\nShowCheckTProg=1\nShowSlcTProgSorting=1\n",
         [](const __SYSTEM_INI& s) { return s.ShowSlcTProgSorting; }, 1},
        {"a number that is not one", "[RS232]\nRS232Parity=abc\n",
         [](const __SYSTEM_INI& s) { return s.RS232Parity; }, 2},
        {"a boolean is any non-zero", "[OPTION]\nShowFFU=5\n", [](const __SYSTEM_INI& s) { return s.ShowFFU; }, 1},
        {"byte flags", "[FUNCTION]\nReadRDTByMP=1\n[OPTION]\nMpNoResetCPU=1\nShowAutoSaveRDTResult=1\n",
         [](const __SYSTEM_INI& s) { return s.ReadRDTByMP + s.MpNoResetCPU + s.ShowAutoSaveRDTResult; }, 3},
        {"a given UseBetaDataBase follows the database", "[FUNCTION]\nUseBetaDataBase=0\n",
         [](const __SYSTEM_INI& s) { return s.UseBetaDataBase; }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationFolder station;
        plat::MessageSink sink;
        station.Text("System.ini", c.ini);
        ReadSystemIni();
        EXPECT_EQ(c.get(SystemIni), c.expected);
    }
}

TEST(SystemIniLoad, SizeOfPPIDClampIsWrittenBack) {
    StationFolder station;
    plat::MessageSink sink;
    station.Text("System.ini", "[OPTION]\nSizeOfPPID=40\n");
    ReadSystemIni();
    // Read from the disk anew with a default of 0, so a key missing from the file could not pass
    // for 32.
    EXPECT_EQ(plat::IniFile(station.File("System.ini")).ReadInteger("OPTION", "SizeOfPPID", 0), 32);
}

TEST(SystemIniLoad, TextsPasswordsAndConfigPath) {
    StationFolder station;
    plat::MessageSink sink;
    // 3 + 600 = 603 characters: the load has to drop the last 84 and still end the field with a
    // NUL, or strlen below would not give 519.
    const QString longPath = QStringLiteral("C:\\") + QString(600, QLatin1Char('p'));
    station.Text("System.ini", "[FUNCTION]\nDefaultPassword=k9\nENABLENEWPSD=1\nNEWPASSWORDSTR=Secret\n"
                               "[OPTION]\nSubNqnDomainName=example\n"
                               "[INITIAL]\nIniName=Line3\nIsLoadConfigFrom=1\nLoadConfigName=Other\nConfigFromPath=" +
                                   longPath.toLatin1() + "\n");
    ReadSystemIni();
    EXPECT_EQ(SystemIni.DefaultPassword, QStringLiteral("k9"));
    EXPECT_EQ(SystemIni.ENABLENEWPSD, 1);
    EXPECT_EQ(SystemIni.NEWPASSWORDSTR, QStringLiteral("Secret"));
    EXPECT_EQ(SystemIni.SubNqnDomainName, QStringLiteral("example"));
    EXPECT_EQ(SystemIni.IniName, QStringLiteral("Line3"));
    EXPECT_EQ(SystemIni.IsLoadConfigFrom, 1);
    EXPECT_EQ(SystemIni.LoadConfigName, QStringLiteral("Other"));
    // A path longer than the field keeps its first 519 characters.
    EXPECT_EQ(std::strlen(SystemIni.ConfigFromPath), 519u);
    EXPECT_EQ(QString::fromLatin1(SystemIni.ConfigFromPath), longPath.left(519));
}

TEST(SystemIniLoad, WindowEffects) {
    struct Case {
        const char* ini;
        QMap<QString, bool> calls;
        QString cidCaption;
    };
    // With ShowModifyISPCID=1 the CID caption is not set and stays empty; the other rows leave the
    // key at 0 and get the Lightswitch text.
    const Case cases[] = {
        {"[FUNCTION]\nENABL8PortRDT=1\nSetFullPowerClock=1\n[OPTION]\nShowThermalThrottlingSet=1\n"
         "Eui64ByNvme=1\nManualExtID=1\nShowOrrinComponentId=1\nShowModifyISPCID=1\n",
         {{"8PortRdtTab", true}, {"ThermalButton", true}, {"PowerClockButton", true}, {"Eui64Panel", true},
          {"ExtIdEditable", true}, {"OrrinPanel", true}, {"BetaLabel", true}},
         QString()},
        {"[OPTION]\nEui64ByNvme=1\n",
         {{"8PortRdtTab", false}, {"ThermalButton", false}, {"PowerClockButton", false}, {"Eui64Panel", true},
          {"ExtIdEditable", false}, {"OrrinPanel", false}, {"BetaLabel", true}},
         QStringLiteral(" CID(Lightswitch) Setting ")},
        // Without Eui64ByNvme the extension edit is left as it is.
        {"",
         {{"8PortRdtTab", false}, {"ThermalButton", false}, {"PowerClockButton", false}, {"Eui64Panel", false},
          {"OrrinPanel", false}, {"BetaLabel", true}},
         QStringLiteral(" CID(Lightswitch) Setting ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        StationFolder station;
        plat::MessageSink sink;
        testutil::RecordingUiEffects ui;
        SetSystemIniUiEffects(&ui);
        station.Text("System.ini", c.ini);
        ReadSystemIni();
        // The maps are compared whole, so an effect that was called without being expected fails
        // the row just as a missing call does. That is how the last row shows that ExtIdEditable
        // is not touched.
        EXPECT_EQ(ui.calls, c.calls);
        EXPECT_EQ(ui.cidCaption, c.cidCaption);
    }
}

TEST(SystemIniLoad, ReleaseDatabaseHidesTheBetaLabel) {
    // The database decides in both cases: without System.ini, and with a file that asks for the
    // beta database.
    for (bool withIni : {false, true}) {
        StationFolder station;
        plat::MessageSink sink;
        testutil::RecordingUiEffects ui;
        SetSystemIniUiEffects(&ui);
        if (withIni) station.Text("System.ini", "[FUNCTION]\nUseBetaDataBase=1\n");
        station.Text("FlashDB/Flash.Set", kReleaseDatabase);
        ReadSystemIni();
        EXPECT_EQ(SystemIni.UseBetaDataBase, 0);
        // The fallback true makes the check fail if the label was not touched at all.
        EXPECT_EQ(ui.calls.value(QStringLiteral("BetaLabel"), true), false);
    }
}

TEST(SystemIniWriteBack, WritesOnlyWhenSystemIniExists) {
    StationFolder station;
    SystemIni.SaveLogFile = 1;
    SystemIni.Port = 4321;
    SystemIni.IniName = QStringLiteral("Line9");
    // False here means that nothing was written: a write-back does not create System.ini.
    EXPECT_FALSE(WriteBackSaveLogFile());
    EXPECT_FALSE(WriteBackPort());
    EXPECT_FALSE(QFile::exists(station.File("System.ini")));

    // The comment line and the Other key must survive the rewrites. TCP/IP, INITIAL and FUNCTION
    // are not in the file yet, so those writes have to add their sections.
    station.Text("System.ini", "; station\n[OPTION]\nSaveLogFile=0\nOther=7\n");
    EXPECT_TRUE(WriteBackSaveLogFile());
    EXPECT_TRUE(WriteBackPort());
    EXPECT_TRUE(WriteBackIniName());
    EXPECT_TRUE(WriteBackDoNotPowerOff(true));
    plat::IniFile ini(station.File("System.ini"));
    EXPECT_EQ(ini.ReadInteger("OPTION", "SaveLogFile", -1), 1);
    EXPECT_EQ(ini.ReadInteger("OPTION", "Other", -1), 7);
    EXPECT_EQ(ini.ReadInteger("TCP/IP", "Port", -1), 4321);
    EXPECT_EQ(ini.ReadString("INITIAL", "IniName", QString()), QStringLiteral("Line9"));
    EXPECT_EQ(ini.ReadInteger("FUNCTION", "DoNotPowerOff", -1), 1);
    EXPECT_TRUE(station.Read("System.ini").startsWith("; station\r\n"));
}

// Several keys in one go: one rewrite with the bytes of the keys written one by
// one; a refused rewrite keeps the old file.
TEST(SystemIniWriteBack, SeveralKeysInOneRewrite) {
    StationFolder station;
    plat::MessageSink sink;
    SystemIni.IsLoadConfigFrom = 1;
    SystemIni.LoadConfigName = QStringLiteral("Line9");
    CopyToField(SystemIni.ConfigFromPath, sizeof SystemIni.ConfigFromPath, QStringLiteral("D:\\lines\\Line9.ini"));
    SystemIni.Port = 4321;
    // Some names here differ in case from the ones written, LoadConfigName already has a value,
    // ConfigFromPath is missing and TCP/IP has no section, so the comparison takes in both
    // replacing and adding.
    const QByteArray start = "; station\n[initial]\nininame=Default.ini\nLOADCONFIGNAME=old\n\n[OPTION]\nOther=7\n";

    station.Text("System.ini", start);
    ASSERT_TRUE(WriteBackIsLoadConfigFrom());
    ASSERT_TRUE(WriteBackLoadConfigName());
    ASSERT_TRUE(WriteBackConfigFromPath());
    ASSERT_TRUE(WriteBackPort());
    const QByteArray oneByOne = station.Read("System.ini");

    // Both ways must begin with the same bytes, or the comparison would say nothing.
    station.Text("System.ini", start);
    int rewrites = 0;
    plat::SetIniRewriteObserver([&rewrites](const QString&) { ++rewrites; });
    EXPECT_TRUE(WriteBackStationKeys(
        {StationKey::IsLoadConfigFrom, StationKey::LoadConfigName, StationKey::ConfigFromPath, StationKey::Port}));
    // The observer holds a reference to the local rewrites, so it has to be removed before this
    // test returns.
    plat::SetIniRewriteObserver({});
    EXPECT_EQ(rewrites, 1);
    EXPECT_EQ(station.Read("System.ini"), oneByOne);
    EXPECT_TRUE(oneByOne.contains("\r\nConfigFromPath=D:\\lines\\Line9.ini\r\n"));

    QFile::setPermissions(station.File("System.ini"), QFileDevice::ReadOwner);
    // A new Port value makes a rewrite visible: had the refused call changed the file, its bytes
    // would differ from oneByOne. Two keys bring one box, since they share one rewrite.
    SystemIni.Port = 1;
    EXPECT_FALSE(WriteBackStationKeys({StationKey::IniName, StationKey::Port}));
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Last().text, "Unable to write to " + SystemIniPath());
    EXPECT_EQ(station.Read("System.ini"), oneByOne);
}

// The window changes station settings through these; Change... writes the key
// back and is false only on a refused write.
TEST(SystemIniWriteBack, SettersChangeTheRecordAndWriteBack) {
    StationFolder station;
    plat::MessageSink sink;
    SetDoClearSmart(true);
    SetUseInboxDriver(true);
    SetForceCutOffTimeOut(150);
    EXPECT_EQ(SystemIni.DoClearSmart, 1);
    EXPECT_EQ(SystemIni.UseInboxDriver, 1);
    EXPECT_EQ(SystemIni.ForceCutOffTimeOut, 150);
    // Without System.ini this still updates the record and returns true, whereas WriteBackPort
    // returns false in that case: the result here tells of refused writes, not of a missing file.
    EXPECT_TRUE(ChangeDoEraseSysBlock(true));  // no System.ini: the record only
    EXPECT_EQ(SystemIni.DoEraseSysBlock, 1);
    EXPECT_FALSE(QFile::exists(station.File("System.ini")));

    station.Text("System.ini", "[FUNCTION]\nDoDumpSysBlock=0\n");
    EXPECT_TRUE(ChangeDoDumpSysBlock(true));
    EXPECT_TRUE(ChangeOnlyCheckB1xSameGrade(true));
    EXPECT_TRUE(WriteBackRS232Parity(2));
    EXPECT_TRUE(ChangeIsLoadConfigFrom(true));
    EXPECT_TRUE(ChangeDoClearSmart(false));
    EXPECT_TRUE(ChangeUseInboxDriver(false));
    // A key goes into its own section if that exists, so UseInboxDriver, written last, stands
    // under FUNCTION; new sections are added at the end in the order of their first write. An
    // existing key is replaced in place, as DoDumpSysBlock shows. Comparing the bytes also fixes
    // the CRLF ends and the blank line between sections.
    EXPECT_EQ(station.Read("System.ini"),
              "[FUNCTION]\r\nDoDumpSysBlock=1\r\nOnlyCheckB1xSameGrade=1\r\nUseInboxDriver=0\r\n\r\n"
              "[RS232]\r\nRS232Parity=2\r\n\r\n[INITIAL]\r\nIsLoadConfigFrom=1\r\n\r\n[OPTION]\r\nDoClearSmart=0\r\n");
    EXPECT_EQ(SystemIni.RS232Parity, 0);  // the parity list writes the file only

    QFile::setPermissions(station.File("System.ini"), QFileDevice::ReadOwner);
    EXPECT_FALSE(ChangeDoEraseSysBlock(false));
    EXPECT_EQ(SystemIni.DoEraseSysBlock, 0);  // the record changes anyway
    // One box for the refused write; the earlier change without System.ini raised none.
    EXPECT_EQ(sink.Count(), 1u);
}

TEST(SystemIniRecord, ClearResetsEverything) {
    // Fields of several storage kinds are dirtied: number, byte flag, QString, character array and
    // number array. Because of the QString members the record cannot be cleared by zeroing its
    // memory as a whole.
    __SYSTEM_INI s;
    s.Halcyon = 1;
    s.MpNoResetCPU = 1;
    s.IniName = QStringLiteral("x");
    s.ConfigFromPath[0] = 'a';
    s.SchmittWindowCH[3] = 9;
    s.clear();
    EXPECT_EQ(s.Halcyon, 0);
    EXPECT_EQ(s.MpNoResetCPU, 0);
    EXPECT_TRUE(s.IniName.isEmpty());
    EXPECT_EQ(s.ConfigFromPath[0], '\0');
    EXPECT_EQ(s.SchmittWindowCH[3], 0);
}

}  // namespace
