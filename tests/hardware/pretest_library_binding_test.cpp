/*
 * Checks how the pretest library and its sibling are loaded from the program folder, how their
 * exports land in one function table, and what the message box and the debugger show when a step
 * fails. The version query comes before the initialisation, and the sibling is loaded only once
 * that has succeeded. SystemIni decides which gated exports are looked up. The settings, modules,
 * table and BindFailureText are global, so a case that follows a completed load in the same test
 * resets the binding first.
 */
#include "hardware/pretest_library_fixture.h"

#include "platform/files.h"

#include <QDir>
#include <QFileInfo>

namespace {

using testutil::PretestLibraryTest;

QString Message(const char* text) { return QString::fromLatin1(text); }

TEST_F(PretestLibraryTest, LoadsBindsAndInitialises) {
    ASSERT_EQ(Load(), 1);
    EXPECT_EQ(sink_.Count(), 0u);
    EXPECT_TRUE(PretestLibraryModule.IsLoaded());
    EXPECT_TRUE(SiblingLibraryModule.IsLoaded());
    // The load leaves the program folder as the current folder. Canonical paths are compared so
    // that a symbolic link in either spelling does not matter.
    EXPECT_EQ(QFileInfo(QDir::currentPath()).canonicalFilePath(),
              QFileInfo(folder_.Root()).canonicalFilePath());
    const auto& a = PretestLibraryApi;
    // The cells have different function types, so each is cast to a plain pointer to fit into one
    // list.
    for (const void* cell :
         {(const void*)a.ZELInitSieveDll, (const void*)a.ZelPtestChangeId, (const void*)a.ZelDataInVendorCmdReadFlashUniqueId,
          (const void*)a.ZelPtestCalculateInfoBlockBufSize, (const void*)a.ZelPtestCalculateInfoBlockBufSize2,
          (const void*)a.ZelPtestGenInfoBlockBuf, (const void*)a.ZelPtestGenInfoBlockBuf2,
          (const void*)a.ZelPtestSaveInfoBlockOnly, (const void*)a.ZelPtestRomCodeTag,
          (const void*)a.ZelNonDataVendorCmdResetCpu, (const void*)a.GetPhysicalId})
        EXPECT_NE(cell, nullptr);
    // Both cells hold the same address, so a call through either one reaches the same library
    // routine.
    EXPECT_EQ(a.ZelPtestCalculateInfoBlockBufSize, a.ZelPtestCalculateInfoBlockBufSize2);
    // Gated exports stay unbound without their settings.
    EXPECT_EQ(a.ZelPtestCalBadBlockCnt2, nullptr);
    EXPECT_EQ(a.ZelPtestChkProgTime, nullptr);
    EXPECT_EQ(a.ZelPtestDistinguishGrade, nullptr);
    EXPECT_EQ(SystemIni.PtestRomCodeTagBound, 1);
    // The version is asked before the library is initialised.
    const auto calls = Lib().Calls();
    // Binding only looks exports up. These two are the only library functions that a load calls.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "_ZELGetSieveDllVersion");
    EXPECT_EQ(calls[1], "_ZELInitSieveDll");
    EXPECT_FALSE(debug_.Contains(QStringLiteral("Null dll")));

    FreePretestLibraries();
    EXPECT_FALSE(PretestLibraryModule.IsLoaded());
    EXPECT_FALSE(SiblingLibraryModule.IsLoaded());
}

TEST_F(PretestLibraryTest, GatedExportsBindWithTheirSettings) {
    // Halcyon and Marlow together open ZelPtestCalBadBlockCnt2, EnCheckProgTime opens
    // ZelPtestChkProgTime, and CheckB1xMix opens ZelPtestDistinguishGrade.
    SystemIni.Halcyon = 1;
    SystemIni.Marlow = 1;
    SystemIni.EnCheckProgTime = 1;
    SystemIni.CheckB1xMix = 1;
    ASSERT_EQ(Load(), 1);
    EXPECT_NE(PretestLibraryApi.ZelPtestCalBadBlockCnt2, nullptr);
    EXPECT_NE(PretestLibraryApi.ZelPtestChkProgTime, nullptr);
    EXPECT_NE(PretestLibraryApi.ZelPtestDistinguishGrade, nullptr);
    // The Halcyon edition neither asks the version nor binds the ROM-code tag.
    EXPECT_EQ(PretestLibraryApi.ZelPtestRomCodeTag, nullptr);
    EXPECT_EQ(Lib().CallCount("_ZELGetSieveDllVersion"), 0);
}

TEST_F(PretestLibraryTest, FirmwarePretestLoadsNothing) {
    SystemIni.EnableFWPretest = 1;
    // The result is 1 although nothing was loaded, so a successful load does not prove that the
    // table is filled. Code that runs after it still has to expect null cells.
    EXPECT_EQ(Load(), 1);
    EXPECT_FALSE(PretestLibraryModule.IsLoaded());
    EXPECT_FALSE(SiblingLibraryModule.IsLoaded());
    EXPECT_EQ(PretestLibraryApi.ZELInitSieveDll, nullptr);
    EXPECT_EQ(PretestLibraryApi.GetPhysicalId, nullptr);
    EXPECT_TRUE(Lib().Calls().empty());
    EXPECT_EQ(sink_.Count(), 0u);
    FreePretestLibraries();
    // Nothing bound: the run-end helpers do nothing.
    LibraryDriveInfo.DeviceCount = 2;
    // The device count is 2 here, so it cannot be the zero count that keeps the helpers quiet;
    // they have to notice the empty cells themselves.
    CloseLibraryPCIeDrives();
    SetLibraryDeviceTimeOut(2, 30);
    EXPECT_EQ(sink_.Count(), 0u);
}

// Each row breaks one step of the start-up and expects one message box. A missing export is named
// by its own code, and the text after it is whatever BindFailureText holds, which is "Unknown API"
// if no lookup wrote to it. The messages for the sibling's exports carry the code alone.
TEST_F(PretestLibraryTest, StartUpFailureMessages) {
    const struct {
        const char* hide;         // export hidden from the lookups
        const char* removeFile;   // library file removed from the program folder
        int initResult;
        const char* message;
    } cases[] = {
        {nullptr, "SieveTestDll/Sieve.dll", 1, "Load DLL fail,Error Code=126"},
        {"_ZELGetSieveDllVersion", nullptr, 1, "Load DLL API fail,Error Code=2\n\r"},
        {"_ZelPtestTranAdj", nullptr, 1, "Load DLL API fail,Error Code=15\n\rNull dll_ZelPtestTranAdj\n"},
        {"_ZelPtestTranRTC", nullptr, 1, "Load DLL API fail,Error Code=14\n\rNull dll_ZelPtestTranRTC\n"},
        {"_ZelPtestSaveInfoBlock", nullptr, 1, "Load DLL API fail,Error Code=27\n\rNull dll_ZelPtestSaveInfoBlock\n"},
        {"_ZelNVMeReadLba", nullptr, 1, "Load DLL API fail,Error Code=74\n\rUnknown API"},
        {"_ZelDataInVendorCmdReadGlobEraseCnt", nullptr, 1, "Load DLL API fail,Error Code=54\n\rUnknown API"},
        {"_ZelNonDataVendorCmdResetCpu", nullptr, 1, "Load DLL API fail,Error Code=53\n\rUnknown API"},
        {nullptr, nullptr, 0, "Init Sieve fail,Error Code=0"},
        {nullptr, nullptr, 2, "Init Sieve fail,Error Code=2"},
        {nullptr, "QV5518RNDLL.dll", 1, "Load QV5518RN DLL fail,Error Code=126"},
        {"_NVMePassThruVendor", nullptr, 1, "Load 5518RN DLL API fail,Error Code=55"},
        {"_NVMePassThruVendorIOCTL", nullptr, 1, "Load 5518RN DLL API fail,Error Code=56"},
        {"_SetDeviceTimeOutNVMe", nullptr, 1, "Load 5518RN DLL API fail,Error Code=62"},
        {"_SCSICDBPassThru", nullptr, 1, "Load 5518RN DLL API fail,Error Code=77"},
        {"_GetPhysicalId", nullptr, 1, "Load 5518RN DLL API fail,Error Code=80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ResetPretestLibraryBinding();
        Lib().Reset();
        sink_.Clear();
        // Both files are removed and installed again, because an earlier row may have taken one
        // away.
        QFile::remove(folder_.File(QStringLiteral("SieveTestDll/Sieve.dll")));
        QFile::remove(folder_.File(QStringLiteral("QV5518RNDLL.dll")));
        InstallLibraries();
        if (c.hide) Lib().HideExport(c.hide);
        if (c.removeFile) QFile::remove(folder_.File(QString::fromLatin1(c.removeFile)));
        // Only an answer of 1 counts as initialised; the rows with 0 and 2 both end in the Init
        // message.
        Lib().SetInitResult(uint8_t(c.initResult));
        EXPECT_EQ(Load(), 0);
        ASSERT_EQ(sink_.Count(), 1u);
        EXPECT_EQ(sink_.Last().caption, QStringLiteral("Error"));
        EXPECT_EQ(sink_.Last().text, Message(c.message));
        // The sibling library is not touched before the pretest library is ready.
        if (QString::fromLatin1(c.message).startsWith(QStringLiteral("Load DLL")) ||
            QString::fromLatin1(c.message).startsWith(QStringLiteral("Init"))) {
            // The sibling's own failures begin with "Load QV5518RN" or "Load 5518RN", so the two
            // prefixes leave them out; by then the pretest library is already initialised.
            EXPECT_FALSE(SiblingLibraryModule.IsLoaded());
        }
    }
}

TEST_F(PretestLibraryTest, OptionalExportTextStaysWhenALaterGroupFails) {
    Lib().HideExport("_ZelPtestChangeId");
    ASSERT_EQ(Load(), 1);
    EXPECT_EQ(PretestLibraryApi.ZelPtestChangeId, nullptr);
    EXPECT_TRUE(debug_.Lines().contains(QStringLiteral("Null dll__ZelPtestChangeId\n")));

    // The library itself is not reset, so _ZelPtestChangeId stays hidden and the second load
    // misses two exports: an optional one, then a required one.
    ResetPretestLibraryBinding();
    sink_.Clear();
    Lib().HideExport("_ZelNVMeOpenPCIeDrive");
    EXPECT_EQ(Load(), 0);
    ASSERT_EQ(sink_.Count(), 1u);
    // The code belongs to the required export but the text names the optional one. The later
    // lookup reports its own name to the debugger only and leaves BindFailureText as it was.
    EXPECT_EQ(sink_.Last().text, QStringLiteral("Load DLL API fail,Error Code=36\n\rNull dll__ZelPtestChangeId\n"));
    EXPECT_EQ(BindFailureText, QStringLiteral("Null dll__ZelPtestChangeId\n"));
    EXPECT_TRUE(debug_.Lines().contains(QStringLiteral("Null dll_ZelNVMeOpenPCIeDrive\n")));
}

TEST_F(PretestLibraryTest, DebuggerTextsOfMissingExports) {
    // The texts cannot be built from the export names. Some have a second underscore, and several
    // of the sibling's names are in capitals.
    const struct {
        const char* hide;
        const char* text;
    } cases[] = {
        {"_ZelDataInVendorCmdReadFlashUniqueId", "Null dll__ZelDataInVendorCmdReadFlashUniqueId\n"},
        {"_ZelPtestSaveInfoBlockOnly", "Null dll_ZelPtestSaveInfoBlockOnly\n"},
        {"_ZELPtestShallowEraseFix", "Null dll_ZELPtestShallowEraseFix\n"},
        {"_NVMePassThruVendor", "Null dll_NVMEPASSTHRUVENDOR\n"},
        {"_NVMePassThruVendorIOCTL", "Null dll_NVMEPASSTHRUVENDORIOCTL\n"},
        {"_SetDeviceTimeOutNVMe", "Null dll_SETDEVICETIMEOUTNVME\n"},
        {"_SCSICDBPassThru", "Null dll_SCSICDBPASSTHRU\n"},
        {"_GetPhysicalId", "Null dll_GetPhysicalId\n"},
        {"_ZelNVMeFormat", "Null dll_ZelNVMeFormat\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hide);
        ResetPretestLibraryBinding();
        Lib().Reset();
        debug_.Clear();
        Lib().HideExport(c.hide);
        Load();
        // The whole list is compared, so one missing export must give exactly one debugger line,
        // whether or not the load goes on.
        EXPECT_EQ(debug_.Lines(), QStringList{QString::fromLatin1(c.text)});
    }
}

TEST_F(PretestLibraryTest, SaveInfoBlockOnlyIsNotReportedInTheHalcyonEdition) {
    SystemIni.Halcyon = 1;
    Lib().HideExport("_ZelPtestSaveInfoBlockOnly");
    ASSERT_EQ(Load(), 1);
    EXPECT_EQ(PretestLibraryApi.ZelPtestSaveInfoBlockOnly, nullptr);
    EXPECT_TRUE(debug_.Lines().isEmpty());
    // Nothing wrote to the failure text, so it still holds its default.
    EXPECT_EQ(BindFailureText, QStringLiteral("Unknown API"));
}

TEST_F(PretestLibraryTest, GatedExportsAreRequiredWhenTheirGateHolds) {
    const struct {
        void (*setup)();
        const char* hide;
        // A null message marks a row whose gate is closed: the load must succeed although the
        // export is hidden.
        const char* message;
    } cases[] = {
        {[] { SystemIni.Halcyon = SystemIni.Marlow = 1; }, "_ZelPtestCalBadBlockCnt2",
         "Load DLL API fail,Error Code=79\n\rNull dll_ZelPtestCalBadBlockCnt2\n"},
        {[] { SystemIni.EnCheckProgTime = 1; }, "_ZelPtestChkProgTime",
         "Load DLL API fail,Error Code=71\n\rNull dll_ZelPtestChkProgTime\n"},
        {[] { SystemIni.ShowOnlyCheckB1xMix = 1; }, "_ZelPtestDistinguishGrade",
         "Load DLL API fail,Error Code=76\n\rNull dll_ZelPtestDistinguishGrade\n"},
        {[] {}, "_ZelPtestRomCodeTag", "Load DLL API fail,Error Code=78\n\rNull dll_ZelPtestRomCodeTag\n"},
        // Gates that do not hold: the export is not looked up.
        {[] { SystemIni.Halcyon = SystemIni.Marlow = SystemIni.VendorFirmwareFolderFound = 1; },
         "_ZelPtestCalBadBlockCnt2", nullptr},
        {[] { SystemIni.EmberFirmware = 1; }, "_ZelPtestRomCodeTag", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hide);
        ResetPretestLibraryBinding();
        Lib().Reset();
        sink_.Clear();
        // Settings from the row before would open or close other gates, so they are cleared before
        // this row applies its own.
        SystemIni.clear();
        c.setup();
        Lib().HideExport(c.hide);
        if (c.message) {
            EXPECT_EQ(Load(), 0);
            ASSERT_EQ(sink_.Count(), 1u);
            EXPECT_EQ(sink_.Last().text, Message(c.message));
        } else {
            EXPECT_EQ(Load(), 1);
            EXPECT_EQ(sink_.Count(), 0u);
        }
    }
}

TEST_F(PretestLibraryTest, VersionGateOfTheRomCodeTag) {
    // The version text becomes a number of the form year, month, day: "2018.07.13" gives 2018 *
    // 10000 + 7 * 100 + 13 = 20180713, the first date here that binds the tag. Dash, dot and slash
    // are all accepted as separators. A query result other than 1, or a text that is no date,
    // gives 0, which lies below the limit.
    const struct {
        const char* version;
        uint8_t result;
        uint32_t date;
        bool bound;
    } cases[] = {
        {"2018-07-12", 1, 20180712, false},
        {"2018.07.13", 1, 20180713, true},
        {"2019/01/02", 1, 20190102, true},
        {"2018-07-13", 0, 0, false},
        {"2018-07-13", 2, 0, false},
        {"V1.0", 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        ResetPretestLibraryBinding();
        Lib().Reset();
        SystemIni.PtestRomCodeTagBound = 0;
        Lib().SetVersion(c.version, c.result);
        // An old or unreadable version leaves the tag unbound but does not fail the load.
        ASSERT_EQ(Load(), 1);
        EXPECT_EQ(PretestLibraryVersionDate(), c.date);
        EXPECT_EQ(PretestLibraryApi.ZelPtestRomCodeTag != nullptr, c.bound);
        EXPECT_EQ(SystemIni.PtestRomCodeTagBound, c.bound ? 1 : 0);
    }
}

TEST_F(PretestLibraryTest, LibrariesLoadOnlyFromTheProgramFolder) {
    // With no program folder the path is not absolute; the current folder is never searched.
    QDir::setCurrent(folder_.Root());
    ProgramFolderPath.clear();
    EXPECT_EQ(Load(), 0);
    ASSERT_EQ(sink_.Count(), 1u);
    EXPECT_EQ(sink_.Last().text, QStringLiteral("Load DLL fail,Error Code=123"));

    // A program folder too long for the path buffer is refused, not truncated.
    sink_.Clear();
    ProgramFolderPath = folder_.Root() + QString(520, QLatin1Char('x')) + QLatin1Char('/');
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(sink_.Last().text, QStringLiteral("Load DLL fail,Error Code=206"));

    // Folder and file names are matched without regard to case.
    sink_.Clear();
    ProgramFolderPath = folder_.Root();
    // Only the case of the folder name changes, while the loader keeps asking for the same path.
    ASSERT_TRUE(QDir(folder_.Root()).rename(QStringLiteral("SieveTestDll"), QStringLiteral("sievetestdll")));
    EXPECT_EQ(Load(), 1);
    EXPECT_EQ(sink_.Count(), 0u);
}

}  // namespace
