// The run: start, the 100 ms poll with the fail time-out and the forced
// cut-off, the finish in its order, Restart, "/noClose" with HaltOnError.dbg,
// the library count check and the clocks; all in virtual time without a window.
#include "production/run_fixture.h"

#include "platform/messages.h"

namespace runtest {
namespace {

// A port fails its flow when its bit is set here.
std::atomic<uint32_t> g_failingPorts{0};
bool PassOrFailFlow(InitZelDiskThread& t) {
    if (!((g_failingPorts.load() >> t.Port()) & 1u)) return PassingFlow(t);
    t.Context->StepCode = 0x30;
    t.Context->ErrorCode = 0x06;
    t.Context->Report.Result = reportstatus::kFail;
    t.ReportPortResult();
    return false;
}

// The ports whose worker ran with the run's burn-in read-back mode.
std::atomic<uint32_t> g_readBackPorts{0};
bool NoteReadBackFlow(InitZelDiskThread& t) {
    if (t.Context->ReadRdtMode) g_readBackPorts.fetch_or(1u << t.Port());
    return PassingFlow(t);
}

bool StuckOnPortThree(InitZelDiskThread& t) { return t.Port() == 3 ? StuckFlow(t) : PassingFlow(t); }

QString TimeOutFailureText() {
    PortResultCodes codes;
    codes.StepCode = stepcode::kTimeOut;
    codes.ErrorCode = errorcode::kTimeIsUp;
    return FailureText(codes);
}

TEST_F(RunTest, TwelvePortsPassWithReportLinesLightsSavedConfigurationAndRestart) {
    controller.BTN_MultiDeviceStart2Click();
    ASSERT_TRUE(controller.Polling());
    EXPECT_TRUE(window.locked);
    EXPECT_FALSE(window.visible.value(Shown::Start));
    EXPECT_EQ(controller.Tally().TotalTestCount, 12u);
    PollUntilFinished();
    ASSERT_FALSE(controller.Polling());

    EXPECT_EQ(controller.LastRunPassed(), 12);
    EXPECT_EQ(controller.Tally().PassCount, 12u);
    EXPECT_EQ(controller.Tally().FailCount, 0u);
    EXPECT_EQ(lights.All(), "PPPPPPPPPPPP");
    EXPECT_EQ(ReportLines(), 12);
    for (int n = 0; n < kPortCount; ++n) {
        EXPECT_EQ(controller.ResultRecord(n).State, reportstatus::kPass) << n;
        EXPECT_EQ(window.lineHost[n], 0) << n;  // the RS232 code of a pass is its ErrorCode
        EXPECT_TRUE(window.ports[n].status.startsWith(QLatin1String("Pass!"))) << n;
    }
    EXPECT_TRUE(plat::FileExists(folder.File(QStringLiteral("Config/Default.ini"))));
    EXPECT_EQ(window.pageReads, 1);
    EXPECT_EQ(window.passFailCount,
              QStringLiteral("Total Test:12     Pass:12     Fail:0"));
    EXPECT_TRUE(window.visible.value(Shown::Restart));
    EXPECT_TRUE(window.visible.value(Shown::Stop));
    EXPECT_FALSE(window.locked);
    EXPECT_EQ(hardware.Count("off"), 1);  // the testers go off at the end

    controller.BTN_RestartClick();
    EXPECT_FALSE(window.visible.value(Shown::Restart));
    ASSERT_TRUE(controller.Polling());
    PollUntilFinished();
    EXPECT_EQ(controller.Tally().PassCount, 24u);
    EXPECT_EQ(controller.Tally().TotalTestCount, 24u);
    EXPECT_EQ(ReportLines(), 24);
    EXPECT_EQ(controller.FinishedRuns(), 2);
}

TEST_F(RunTest, TheBurnInReadBackIsTheRunsOwnKindAndEndsWithIt) {
    flows = FlowsAll(NoteReadBackFlow);
    g_readBackPorts = 0;
    controller.StartBurnInReadRun();
    ASSERT_TRUE(controller.Polling());
    EXPECT_EQ(controller.CurrentRun().ReadRDTResultRun, 1);
    EXPECT_EQ(controller.Tally().TotalTestCount, 0u);  // a read-back is no test of a drive
    PollUntilFinished();
    ASSERT_FALSE(controller.Polling());
    EXPECT_EQ(g_readBackPorts.load(), 0xFFFu);

    // The next Start is a production run again.
    g_readBackPorts = 0;
    controller.BTN_MultiDeviceStart2Click();
    ASSERT_TRUE(controller.Polling());
    EXPECT_EQ(controller.CurrentRun().ReadRDTResultRun, 0);
    PollUntilFinished();
    EXPECT_EQ(g_readBackPorts.load(), 0u);
    EXPECT_EQ(controller.Tally().TotalTestCount, 12u);
    EXPECT_EQ(controller.Tally().PassCount, 12u);
}

TEST_F(RunTest, ThreeHungPortsEndByTheFailTimeOutAndTheNextRunPasses) {
    {
        std::lock_guard l(g_hangMutex);
        g_hungPorts = (1u << 2) | (1u << 5) | (1u << 9);
    }
    controller.BTN_MultiDeviceStart2Click();
    ASSERT_TRUE(controller.FailTimeOutArmed());
    EXPECT_EQ(controller.FailTimeOutIntervalMs(), 32000u);
    PollUntilFinished();
    ASSERT_FALSE(controller.Polling());
    EXPECT_GE(controller.CurrentRun().RunElapsedSeconds, 32);
    EXPECT_EQ(controller.CurrentRun().ForceStopFlag, 1);
    EXPECT_EQ(controller.CurrentRun().CutOffDoneFlag, 0);

    EXPECT_EQ(controller.LastRunPassed(), 9);
    EXPECT_EQ(controller.LastRunFailed(), 3);
    EXPECT_EQ(ReportLines(), 12);
    for (int n : {2, 5, 9}) {
        EXPECT_EQ(window.ports[n].status, TimeOutFailureText()) << n;
        EXPECT_EQ(controller.ResultRecord(n).State, reportstatus::kFail) << n;
        EXPECT_EQ(controller.ResultRecord(n).StepCode, stepcode::kTimeOut) << n;
        EXPECT_EQ(window.lineHost[n], stepcode::kTimeOut) << n;  // a failed port reports its step
    }
    EXPECT_EQ(lights.All(), "PPFPPFPPPFPP");

    {
        std::lock_guard l(g_hangMutex);
        g_hungPorts = 0;
    }
    controller.BTN_RestartClick();
    PollUntilFinished();
    EXPECT_EQ(controller.LastRunPassed(), 12);
    EXPECT_EQ(lights.All(), "PPPPPPPPPPPP");
    EXPECT_EQ(ReportLines(), 24);
}

TEST_F(RunTest, ForcedCutOffAbandonsAStuckWorkerThatCannotTouchTheNextRun) {
    flows = FlowsAll(StuckOnPortThree);
    std::snprintf(TestProcedure.FailTimeOut, sizeof TestProcedure.FailTimeOut, "0");
    // The poll timer fires while the cut-off powers the testers off: no second finish.
    hardware.onPowerOff = [this] { controller.TM_WaitInitializeCardFinishTimer(); };
    // The run's cut-off, taken at its start; the other ports end long before it.
    SystemIni.ForceCutOffTimeOut = 30;
    controller.BTN_MultiDeviceStart2Click();
    EXPECT_FALSE(controller.FailTimeOutArmed());
    // The other ports end first; then the cut-off applies.
    for (int i = 0; i < 100000 && controller.RunningPorts() != (1u << 3); ++i) {
        QCoreApplication::processEvents();
        plat::clock().Sleep(100);
        controller.TM_WaitInitializeCardFinishTimer();
    }
    ASSERT_TRUE(controller.Polling());
    PollUntilFinished();
    ASSERT_FALSE(controller.Polling());
    EXPECT_EQ(controller.CurrentRun().CutOffDoneFlag, 1);
    EXPECT_TRUE(window.visible.value(Shown::DriveCountMismatch));
    EXPECT_GE(hardware.Count("off"), 2);  // at the cut-off, then at the end of the run
    EXPECT_EQ(controller.LastRunPassed(), 11);
    EXPECT_EQ(controller.LastRunFailed(), 1);
    EXPECT_EQ(window.ports[3].status,
              QStringLiteral("Copy compare\r\n(TimeOut:Device No Response So Force to Stop)"));
    EXPECT_EQ(window.ports[3].statusColour, colour::kRed);
    EXPECT_EQ(controller.ResultRecord(3).State, reportstatus::kFail);
    EXPECT_EQ(ReportLines(), 12);
    EXPECT_EQ(controller.Worker(3), nullptr);
    EXPECT_EQ(controller.FinishedRuns(), 1);
    EXPECT_EQ(controller.Tally().PassCount, 11u);
    hardware.onPowerOff = nullptr;

    // The next run passes on port 3 while the old worker still hangs, and the
    // old worker's late end changes nothing of it.
    flows = FlowsAll(PassingFlow);
    SystemIni.ForceCutOffTimeOut = 0;
    controller.BTN_RestartClick();
    PollUntilFinished();
    EXPECT_EQ(controller.LastRunPassed(), 12);
    g_release = true;
    for (int i = 0; i < 200; ++i) QThread::msleep(1);
    EXPECT_EQ(controller.RunningPorts(), 0u);
    EXPECT_EQ(controller.ResultRecord(3).State, reportstatus::kPass);
    EXPECT_EQ(lights.All(), "PPPPPPPPPPPP");
}

// The run reads the settings and the window's choices it started with: what
// changes while it runs (a settings record, an option, the selected ports)
// reaches neither its clocks nor its finish.
TEST_F(RunTest, TheRunKeepsTheSettingsAndChoicesItStartedWith) {
    {
        std::lock_guard l(g_hangMutex);
        g_hungPorts = 1u << 3;
    }
    std::snprintf(TestProcedure.FailTimeOut, sizeof TestProcedure.FailTimeOut, "0");
    SystemIni.ForceCutOffTimeOut = 0;
    ports.selected = 0x00F;
    // A port selected while the start waits is not one the run was asked for.
    window.onProcessEvents = [this] { ports.selected = 0xFFF; };
    controller.BTN_MultiDeviceStart2Click();
    window.onProcessEvents = nullptr;
    ASSERT_TRUE(controller.Polling());
    EXPECT_NE(controller.Worker(0), nullptr);
    EXPECT_EQ(controller.Worker(4), nullptr);
    // Changed while the run goes: none of it counts for this run.
    SystemIni.ForceCutOffTimeOut = 1;
    SystemIni.SaveLogFile = 0;
    SystemIni.MorvaneMPMode = 1;
    window.clearSmart = true;
    window.configName = QStringLiteral("Other");
    PollUntilFinished(50);  // 5 s: past the cut-off, had the run taken it
    ASSERT_TRUE(controller.Polling());
    EXPECT_EQ(controller.CurrentRun().CutOffDoneFlag, 0);
    EXPECT_EQ(controller.RunningPorts(), 1u << 3);
    controller.StopRunningRun();  // ends it as the cut-off does
    ASSERT_FALSE(controller.Polling());
    EXPECT_EQ(controller.LastRunPassed(), 3);
    EXPECT_EQ(controller.LastRunFailed(), 1);
    EXPECT_EQ(ReportLines(), 4);    // the run's report setting, its four ports
    EXPECT_EQ(window.stopAsPowerOn, 0);  // the run's finish buttons: Restart and Stop
    EXPECT_TRUE(window.visible.value(Shown::Restart));
    EXPECT_EQ(power.Flags().ClearSmartRunFinished, 0);
    EXPECT_TRUE(plat::FileExists(folder.File(QStringLiteral("Config/Default.ini"))));
    EXPECT_FALSE(plat::FileExists(folder.File(QStringLiteral("Config/Other.ini"))));
}

TEST_F(RunTest, NoCloseWaitsUntilHaltOnErrorIsDeletedThenTheAutomaticRunCloses) {
    AutoStartFlag = 1;
    NoCloseFlag = 1;
    const QString marker = folder.File(QStringLiteral("HaltOnError.dbg"));
    int seen = 0;
    window.onProcessEvents = [&] {
        if (plat::FileExists(marker) && ++seen == 3) QFile::remove(marker);
    };
    controller.BTN_MultiDeviceStart2Click();
    PollUntilFinished();
    ASSERT_FALSE(controller.Polling());
    EXPECT_EQ(seen, 3);                 // the finish waited while the file was there
    EXPECT_FALSE(plat::FileExists(marker));
    EXPECT_EQ(window.closes, 1);        // an automatic start ends the program
    EXPECT_EQ(SystemIni.IniName, QStringLiteral("Default"));
}

TEST_F(RunTest, AStartWhileARunIsGoingIsRefused) {
    flows = FlowsAll(StuckOnPortThree);
    controller.BTN_MultiDeviceStart2Click();
    ASSERT_TRUE(controller.Polling());
    const PortWorker* worker = controller.Worker(0);
    controller.BTN_MultiDeviceStart2Click();
    EXPECT_EQ(controller.Worker(0), worker);
    EXPECT_EQ(controller.Tally().TotalTestCount, 12u);
    g_release = true;
    PollUntilFinished();
    EXPECT_EQ(controller.LastRunPassed(), 11);
}

TEST_F(RunTest, AnEmptySelectionReturnsAtOnceWithTheMismatchLabelHidden) {
    window.visible[Shown::DriveCountMismatch] = true;
    ports.selected = 0;
    controller.BTN_MultiDeviceStart2Click();
    EXPECT_FALSE(window.visible.value(Shown::DriveCountMismatch));
    EXPECT_FALSE(controller.Running());
    EXPECT_FALSE(window.enabled.contains(Enabled::Start));
}

// Ports whose drive no worker found again are not formatted, and each says so
// after its own text: a failed port keeps its failure text.
TEST_F(RunTest, FailedPortsKeepTheirFailureTextAfterTheFormat) {
    flows = FlowsAll(PassOrFailFlow);
    g_failingPorts = 1u << 4;
    window.format.checked = true;
    window.fileSystem = FormatFileSystem::Ntfs;
    controller.BTN_MultiDeviceStart2Click();
    PollUntilFinished();
    g_failingPorts = 0;
    const QString refused = QStringLiteral("\r\nNot formatted: the drive's identity is not proven");
    PortResultCodes codes;
    codes.StepCode = 0x30;
    codes.ErrorCode = 0x06;
    EXPECT_EQ(window.ports[4].status, FailureText(codes) + refused);
    EXPECT_EQ(window.ports[4].statusColour, colour::kRed);
    EXPECT_TRUE(window.ports[5].status.startsWith(QLatin1String("Pass!")));
    EXPECT_TRUE(window.ports[5].status.endsWith(refused));
}

TEST_F(RunTest, RepeatStopsOnAFailureOnlyWithRepeatMPFailStop) {
    flows = FlowsAll(PassOrFailFlow);
    g_failingPorts = 1u << 0;
    SystemIni.ShowRepeatMP = 1;
    power.Flags().RepeatRunFlag = 1;
    SystemIni.RepeatMPFailStop = 1;
    controller.BTN_MultiDeviceStart2Click();
    PollUntilFinished();
    EXPECT_FALSE(controller.Running());
    SystemIni.RepeatMPFailStop = 0;
    controller.BTN_RestartClick();
    for (int i = 0; i < 100000 && controller.FinishedRuns() < 2; ++i) {
        QCoreApplication::processEvents();
        plat::clock().Sleep(100);
        controller.TM_WaitInitializeCardFinishTimer();
    }
    EXPECT_TRUE(controller.Polling());  // the first run ended and the repeat started the next
    EXPECT_TRUE(controller.FailTimeOutArmed());  // the repeated run keeps its own fail time-out
    power.Flags().RepeatRunFlag = 0;
    g_failingPorts = 0;
    PollUntilFinished();
    EXPECT_EQ(controller.FinishedRuns(), 3);
}

TEST_F(RunTest, ClocksAndFailTimeOutSettings) {
    EXPECT_EQ(RunController::ElapsedText(3725), QStringLiteral("01 hrs, 02 mins, 05 secs"));
    std::snprintf(TestProcedure.FailTimeOut, sizeof TestProcedure.FailTimeOut, "0");
    controller.FailTimeOutInit(TakeRunSnapshot().FailTimeOutSeconds);
    EXPECT_FALSE(controller.FailTimeOutArmed());
    std::snprintf(TestProcedure.FailTimeOut, sizeof TestProcedure.FailTimeOut, "30");
    controller.FailTimeOutInit(TakeRunSnapshot().FailTimeOutSeconds);
    EXPECT_TRUE(controller.FailTimeOutArmed());
    EXPECT_EQ(controller.FailTimeOutIntervalMs(), 32000u);
    SystemIni.ForceCutOffTimeOut = 10;
    EXPECT_EQ(TakeRunSnapshot().ForceCutOffSeconds, 30);  // raised to the fail time-out, never lowered
    EXPECT_EQ(SystemIni.ForceCutOffTimeOut, 10);          // the station settings stay
    SystemIni.ForceCutOffTimeOut = 0;
    EXPECT_EQ(TakeRunSnapshot().ForceCutOffSeconds, 0);
}

// ---- the library's device count against the ports with drives

int g_openCalls = 0;
uint8_t g_libraryCount = 0;
uint8_t OpenDrives(_DriveHandleInfo* table, uint8_t* count, uint8_t*) {
    ++g_openCalls;
    *count = g_libraryCount;
    for (int i = 0; i < g_libraryCount; ++i) table->Handles[i] = 0x1000u + uint32_t(i);
    return 1;
}
uint8_t CloseDrives(uint8_t*) { return 1; }
// Library device 0 sits at port 0's location, device 1 somewhere no port is.
int DeviceLocation(uint32_t index, uint8_t* data, uint32_t, uint32_t) {
    const uint32_t id = index == 0 ? 0x100u : 0x505u;
    data[0] = uint8_t(id);
    data[2] = uint8_t(id >> 8);
    return 0;
}

TEST_F(RunTest, ALibraryCountBelowThePortsReopensThreeTimesAndShowsTheMismatch) {
    PretestLibraryApi.ZelNVMeOpenPCIeDrive = OpenDrives;
    PretestLibraryApi.ZelNVMeClosePCIeDrive = CloseDrives;
    ports.ready = 0xF;
    g_libraryCount = 3;
    g_openCalls = 0;
    EXPECT_EQ(controller.CheckDLLScanCountSameAsForge(3), 1);  // a mismatch alone does not stop the run
    EXPECT_EQ(g_openCalls, 3);
    EXPECT_EQ(window.driveCountMismatch, QStringLiteral("Count Mismatch(4:3)"));
    EXPECT_TRUE(window.visible.value(Shown::DriveCountMismatch));
    g_libraryCount = 0;
    EXPECT_EQ(controller.CheckDLLScanCountSameAsForge(3), 0);  // a last re-open without devices stops it
}

// After a re-open the library lists its devices in another order.
int g_order = 0;
int LocationByOrder(uint32_t index, uint8_t* data, uint32_t, uint32_t) {
    const uint32_t id = 0x100u + (g_order == 0 ? index : 3 - index);
    data[0] = uint8_t(id);
    data[2] = uint8_t(id >> 8);
    return 0;
}
uint8_t OpenAndReorder(_DriveHandleInfo* table, uint8_t* count, uint8_t* scratch) {
    g_order = 1;
    return OpenDrives(table, count, scratch);
}

TEST_F(RunTest, TheDeviceTableIsCollectedAgainAfterTheLibraryIsReopened) {
    PretestLibraryApi.ZelNVMeOpenPCIeDrive = OpenAndReorder;
    PretestLibraryApi.ZelNVMeClosePCIeDrive = CloseDrives;
    PretestLibraryApi.NVMePassThruVendorIOCTL = LocationByOrder;
    ports.ready = 0xF;
    g_openCalls = 0;
    g_libraryCount = 4;
    g_order = 0;
    CollectLibraryDevicePortIds(3);  // the first scan saw three devices in the first order
    EXPECT_EQ(LibraryDevicePortIds[0], 0x100u);
    EXPECT_EQ(controller.CheckDLLScanCountSameAsForge(3), 1);
    EXPECT_EQ(g_openCalls, 1);  // the first re-open finds all four
    EXPECT_EQ(LibraryDevicePortIds[0], 0x103u);
    EXPECT_EQ(LibraryDevicePortIds[3], 0x100u);
}

TEST_F(RunTest, TheCustomerModeSendsTheResultLineAtTheFinish) {
    SystemIni.QORMPMode = 1;
    window.serialOpen = true;
    controller.BTN_MultiDeviceStart2Click();
    PollUntilFinished();
    EXPECT_EQ(window.resultLines, 1);
    EXPECT_TRUE(window.visible.value(Shown::CustomerRestartAndStop));
}

TEST_F(RunTest, APortMissingFromTheLibraryIsReportedLostAndTheOthersRun) {
    plat::MessageSink sink;
    SystemIni.EnableFWPretest = 0;
    PretestLibraryApi.ZelNVMeOpenPCIeDrive = OpenDrives;
    PretestLibraryApi.ZelNVMeClosePCIeDrive = CloseDrives;
    g_libraryCount = 2;
    ports.ready = ports.selected = 0x3;
    PretestLibraryApi.NVMePassThruVendorIOCTL = DeviceLocation;
    std::snprintf(TestProcedure.FailTimeOut, sizeof TestProcedure.FailTimeOut, "0");
    controller.BTN_MultiDeviceStart2Click();
    EXPECT_TRUE(sink.Contains(QStringLiteral("device in port1 lost")));
    EXPECT_NE(controller.Worker(0), nullptr);
    EXPECT_EQ(controller.Worker(1), nullptr);
    PollUntilFinished();
    EXPECT_EQ(controller.LastRunPassed(), 1);
}

// USB bridge testers: library devices named by their tester port words; the
// third device is a second path to the drive of port 0.
int UsbPortWord(uint32_t index, uint8_t* data, uint32_t, uint32_t) {
    static const uint32_t kWords[] = {0x80A50402u, 0x80A50401u, 0x80A50401u};
    if (index >= 3) return -1;
    for (int i = 0; i < 4; ++i) data[i] = uint8_t(kWords[index] >> (8 * i));
    return 0;
}

// The ports' result records are the run controller's: the run's finish
// fills them and the rescan empties them (a new controller has them empty).
TEST_F(RunTest, TheRescanEmptiesTheResultRecordsTheRunLeft) {
    for (int n = 0; n < kPortCount; ++n) EXPECT_EQ(controller.ResultRecord(n).State, reportstatus::kNone) << n;
    controller.BTN_MultiDeviceStart2Click();
    PollUntilFinished();
    ASSERT_EQ(controller.ResultRecord(3).State, reportstatus::kPass);
    power.BTN_InitSystemHddClick();
    for (int n = 0; n < kPortCount; ++n) EXPECT_EQ(controller.ResultRecord(n).State, reportstatus::kNone) << n;
}

TEST_F(RunTest, InUsbBridgeModeAPortFindsItsLibraryDeviceByItsIdentifierText) {
    plat::MessageSink sink;
    SystemIni.EnableFWPretest = 0;
    station.UsbBridgeMode = 1;
    PretestLibraryApi.ZelNVMeOpenPCIeDrive = OpenDrives;
    PretestLibraryApi.ZelNVMeClosePCIeDrive = CloseDrives;
    PretestLibraryApi.NVMePassThruVendorIOCTL = UsbPortWord;
    g_libraryCount = 3;
    ports.ready = ports.selected = 0x7;
    std::strcpy(ports.entries[0].PortIdText, "80A50401");
    std::strcpy(ports.entries[1].PortIdText, "80A50402");
    std::strcpy(ports.entries[2].PortIdText, "80A50403");  // no library device
    // What is checked is which library device each port gets, not time: without
    // a fail time-out, virtual time that runs ahead of two workers the machine
    // has not scheduled yet cannot fail them.
    std::snprintf(TestProcedure.FailTimeOut, sizeof TestProcedure.FailTimeOut, "0");
    controller.BTN_MultiDeviceStart2Click();
    EXPECT_STREQ(station.LibraryDevicePortTexts[0], "80A50402");
    EXPECT_STREQ(station.LibraryDevicePortTexts[1], "80A50401");
    EXPECT_STREQ(station.LibraryDevicePortTexts[2], "");  // a second path to a drive stays empty
    EXPECT_TRUE(sink.Contains(QStringLiteral("device in port2 lost")));
    EXPECT_EQ(controller.Worker(2), nullptr);
    PollUntilFinished();
    // Read once the workers have handed their contexts back.
    EXPECT_EQ(controller.PortRecord(0).LibraryHandle, &LibraryDriveInfo.Handles[1]);
    EXPECT_EQ(controller.PortRecord(1).LibraryHandle, &LibraryDriveInfo.Handles[0]);
    EXPECT_EQ(controller.LastRunPassed(), 2);

    // With the fixed USB port file the texts carry the words' low 24 bits; a
    // device that does not answer ends the collection.
    folder.Bytes(QStringLiteral("dosdevices/c:/FixUsbPort.set"), QByteArray("[INITIAL]\r\n"));
    EXPECT_EQ(station.CollectLibraryDevicePortTexts(2), 1);
    EXPECT_STREQ(station.LibraryDevicePortTexts[0], "00A50402");
    EXPECT_STREQ(station.LibraryDevicePortTexts[1], "00A50401");
    EXPECT_EQ(station.CollectLibraryDevicePortTexts(4), 0);
    station.UsbBridgeMode = 0;
}

// Ports 0-3 wait for the finish's power-cycle bring-up: the drive that runs its
// ISP firmware after the power cycle passes with what the run programmed on the
// label; one in ROM code or in the loader cannot be brought up and one whose
// flash ID cannot be read says so: those three fail in the tally, the report,
// the line host's codes and the result records.
bool BringUpFlow(InitZelDiskThread& t) {
    if (t.Port() < 4) t.Masks().BringUpPortMask.fetch_or(1u << t.Port());
    PortContext& c = *t.Context;
    c.Report.PretestBad = 7;
    c.Report.SpareBlocks = 9;
    std::snprintf(c.FwRevisionIn, sizeof c.FwRevisionIn, "CTXREV%02d", t.Port());
    std::snprintf(c.ModelName, sizeof c.ModelName, "PROGRAMMED MODEL");
    std::snprintf(c.SerialNumber, sizeof c.SerialNumber, "PROGSN%04d", t.Port());
    return PassingFlow(t);
}

TEST_F(RunTest, ThePowerCycleBringUpPassesOnlyDrivesThatRunTheirIspFirmware) {
    flows = FlowsAll(BringUpFlow);
    SystemIni.MpNoResetCPU = 1;
    ports.runModes = {{0, 2}, {1, 0}, {2, 1}};  // port 3: the read fails
    controller.BTN_MultiDeviceStart2Click();
    PollUntilFinished();
    ASSERT_FALSE(controller.Polling());
    EXPECT_EQ(window.ports[0].status, QStringLiteral("Pass! Firmware : FW000001 \r\nPretest Total FBlock Bad:7, Spare FBlock:9"));
    EXPECT_EQ(window.ports[0].label, QStringLiteral("[Port1]FW Rev:CTXREV00\rMN:PROGRAMMED MODEL\rSN:PROGSN0000"));
    EXPECT_EQ(window.ports[0].mode, QStringLiteral("ISP"));
    EXPECT_EQ(window.ports[1].status, QStringLiteral("Fail! ISP can not bring up"));
    EXPECT_EQ(window.ports[2].status, QStringLiteral("Fail! ISP can not bring up"));
    EXPECT_EQ(window.ports[3].status, QStringLiteral("Read Flash ID fail"));
    for (int n = 0; n < 4; ++n) EXPECT_EQ(window.ports[n].gauge, 100u) << n;
    EXPECT_EQ(lights.All().substr(0, 4), "PFFF");  // the bring-up lights its ports
    EXPECT_EQ(folder.Read(QStringLiteral("Port0_ReadFlashID.bin")).size(), 2048);
    EXPECT_EQ(static_cast<uint8_t>(folder.Read(QStringLiteral("Port1_ReadFlashID.bin"))[4]), 0);
    EXPECT_FALSE(QFile::exists(folder.File(QStringLiteral("Port3_ReadFlashID.bin"))));
    EXPECT_EQ(controller.PendingBringUps(), 0u);
    // Ports 4-11 did not wait and pass as their flows did.
    EXPECT_EQ(controller.LastRunPassed(), 9);
    EXPECT_EQ(controller.LastRunFailed(), 3);
    EXPECT_EQ(ReportLines(), 12);
    const struct {
        int port;
        uint8_t error;
    } failures[] = {{1, 0x1E}, {2, 0x1E}, {3, 0x30}};  // not in ISP mode; flash ID unread
    for (const auto& f : failures) {
        SCOPED_TRACE(f.port);
        EXPECT_EQ(window.lineHost[f.port], stepcode::kIspMode);
        const PortResultRecord& r = controller.ResultRecord(f.port);
        EXPECT_EQ(r.State, reportstatus::kFail);
        EXPECT_EQ(r.StepCode, stepcode::kIspMode);
        EXPECT_EQ(r.ErrorCode, f.error);
    }
    EXPECT_EQ(window.lineHost[0], 0);
    EXPECT_EQ(controller.ResultRecord(0).State, reportstatus::kPass);
}

// With SaveSNIni every port leaves its pass or fail marker named after its
// serial number; the first passing port's ISP image becomes MicroCode.bin.
bool SerialAndImageFlow(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    std::snprintf(c.SerialNumber, sizeof c.SerialNumber, "SNPORT%02d", t.Port());
    std::memset(t.IspImage(), 0x40 + t.Port(), 0x48000);
    c.IspCore0ImageLength = 0x30000;  // the lengths of the cores loaded for the run
    c.IspCore1ImageLength = 0x10000;
    return PassOrFailFlow(t);
}

TEST_F(RunTest, MarkersPerSerialNumberAndTheFirstPassingPortsImageAsMicroCode) {
    flows = FlowsAll(SerialAndImageFlow);
    g_failingPorts = (1u << 0) | (1u << 5);
    SystemIni.SaveSNIni = 1;
    controller.BTN_MultiDeviceStart2Click();
    PollUntilFinished();
    g_failingPorts = 0;
    ASSERT_FALSE(controller.Polling());
    for (int n = 0; n < kPortCount; ++n) {
        const QString serial = QStringLiteral("SNPORT%1").arg(n, 2, 10, QLatin1Char('0'));
        const bool failed = n == 0 || n == 5;
        EXPECT_EQ(QFile::exists(folder.File(serial + QStringLiteral("_PASS.ini"))), !failed) << n;
        EXPECT_EQ(QFile::exists(folder.File(serial + QStringLiteral("_FAIL.ini"))), failed) << n;
    }
    // Port 1 passed first: its image, core 0 plus core 1 long.
    EXPECT_EQ(folder.Read(QStringLiteral("File For Linux Tool/MicroCode.bin")), QByteArray(0x40000, char(0x41)));
}

// A first passing port whose steps never sent an ISP image leaves the image the
// run start made for it as MicroCode.bin: the run's combined image (its loaded
// length, zero after it) with the port's own option table in core 0.
TEST_F(RunTest, MicroCodeOfAPortThatSentNoImageIsTheRunsImageWithItsOptionTable) {
    FirmwareImageBuffers& images = controller.FirmwareImages();  // what the run start loaded
    for (size_t i = 0; i < images.IspImage.size(); ++i) images.IspImage[i] = uint8_t(i * 7 + 3);
    images.IspImageLength = 0x38000;
    controller.buildPortCardParameters = [this](int n) {
        PortContext& c = controller.PortRecord(n);
        c.IspCore0ImageLength = 0x30000;
        c.IspCore1ImageLength = 0x10000;
        c.IspImageLength = 0x38000;
        c.IspOptionTablePlaced = 1;
        c.IspOptionTableAt = 0x30000;
        std::memset(c.IspOptionTable, 0xA0 + n, sizeof c.IspOptionTable);
        return true;
    };
    flows = FlowsAll(PassOrFailFlow);
    g_failingPorts = 1u << 0;
    controller.BTN_MultiDeviceStart2Click();
    PollUntilFinished();
    g_failingPorts = 0;
    ASSERT_FALSE(controller.Polling());
    QByteArray want(0x40000, '\0');
    for (int i = 0; i < 0x38000; ++i) want[i] = char(uint8_t(i * 7 + 3));
    for (int i = 0x30000; i < 0x31000; ++i) want[i] = char(0xA1);  // port 1's table
    EXPECT_EQ(folder.Read(QStringLiteral("File For Linux Tool/MicroCode.bin")), want);
}

}  // namespace
}  // namespace runtest
