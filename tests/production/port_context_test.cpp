// Port contexts and run records: the twelve contexts and their buffers, the
// run options copied at run start, the result record, the work buffers, the
// resets of the run state.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/station_folder.h"
#include "config/config_list.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "production/barcode_scans.h"
#include "production/port_context.h"
#include "production/port_map.h"
#include "production/port_worker.h"
#include "production/rdt_result_store.h"
#include "production/run_snapshot.h"
#include "common/port_records_rig.h"

namespace {

// Indexes are checked at both ends of the range and one past it, then the sizes of the buffers are
// held against a table. A changed buffer size has to be changed here too.
TEST(PortContext, TwelveContextsWithTheirBuffers) {
    {
        PortRecords records;
        EXPECT_NE(&records.Context(0), &records.Context(11));
        EXPECT_EQ(&records.Context(12), &records.Context(11));  // outside the twelve: the nearest port
        EXPECT_NE(&records.Result(0), &records.Result(11));
        // Both values are unsigned and start at zero; one of them left set makes the sum non-zero.
        EXPECT_EQ(records.Context(11).StepCode + records.Result(11).State, 0u);
    }
    struct Size {
        size_t actual, expected;
    };
    const PortContext& c = testutil::Published(0);
    const Size sizes[] = {
        {sizeof c.RdtBlock, 0x28000},       {sizeof c.FailedChCe, 16},        {sizeof c.ChCeBadTotals, 64},
        {sizeof c.ChCeUnitBadCounts, 256},  {sizeof c.Psid, 64},              {sizeof c.Guid, 64},
        {sizeof c.FwRevisionIn, 9},         {sizeof c.FwRevision, 17},        {sizeof c.MinProgSpeedText, 4},
        {sizeof c.FlashPartName, 256},      {sizeof c.IspOptionTable, 4096},  {sizeof c.MpInfo, 8192},
        {sizeof c.DriveSettingTable, 6144}, {sizeof c.ParamTable, 1024},
        {sizeof c.ParamTable2, 256},        {sizeof c.I2cTable, 512},
        {sizeof c.WriteTimeTable, 1024},    {sizeof c.ShallowEraseMap, 512},  {sizeof c.DriveInfo, 1024},
        {sizeof c.MpInfoReadBack, 8192},    {sizeof c.FlashIdTable, 256},     {sizeof c.FlashUniqueIds, 256},
        {sizeof c.WriteSpeedTable, 512},    {sizeof c.Report, 204},           {sizeof c.ReadInfo, 74},
        {sizeof c.CopyCompareSettings, 20},
        // The image slots identical across ports are the run's.
        {sizeof(RunImageSlots::BootIspA1), 65536}, {sizeof(RunImageSlots::BootIspA2), 65536},
        {sizeof(RunImageSlots::MpispImage), 262144}, {sizeof(RunImageSlots::SecondMpispImage), 262144},
        {sizeof(RunImageSlots::ThirdMpispImage), 262144}, {sizeof(RunImageSlots::SeedTable), 8192},
        {sizeof(RunImageSlots::SpiImage), 65536},
    };
    // The table carries no names, so a failure prints the row, counted from 0: row 3 is
    // ChCeUnitBadCounts.
    for (size_t i = 0; i < std::size(sizes); ++i) EXPECT_EQ(sizes[i].actual, sizes[i].expected) << "row " << i;
}

using OptionField = uint8_t PortContext::*;

// One option of a port: how to read it from a context and how to switch on the setting it comes
// from.
struct OptionCase {
    const char* name;
    // A pointer to member, so the same case can read its option in whichever context a test has
    // made.
    OptionField field;
    // Receives both sources of FillPortOptions and changes one value in one of them.
    std::function<void(RunSnapshot&, PortRunInputs&)> set;
};

// The sources are set to 7 rather than 1, because the context must hold exactly 1 for an option
// that is on. They lie in the procedure, in the station settings, in the snapshot's own run flags
// and, for EraseWholeCard, in the run inputs. An option missing from this list is not covered by
// the test below.
std::vector<OptionCase> OptionCases() {
    return {
        {"DoPretest", &PortContext::DoPretest, [](RunSnapshot& s, PortRunInputs&) { s.procedure.DoPretest = 7; }},
        {"ProgramIsp", &PortContext::ProgramIsp, [](RunSnapshot& s, PortRunInputs&) { s.procedure.ProgramISP = 7; }},
        {"DownloadSpi", &PortContext::DownloadSpi, [](RunSnapshot& s, PortRunInputs&) { s.procedure.DownloadSPI = 7; }},
        {"CheckRdtResult", &PortContext::CheckRdtResult, [](RunSnapshot& s, PortRunInputs&) { s.procedure.CheckRDTResult = 7; }},
        {"CheckTProg", &PortContext::CheckTProg, [](RunSnapshot& s, PortRunInputs&) { s.procedure.CheckTProg = 7; }},
        {"SlcTProgSorting", &PortContext::SlcTProgSorting, [](RunSnapshot& s, PortRunInputs&) { s.procedure.SlcTProgSorting = 7; }},
        {"TlcTProgSorting", &PortContext::TlcTProgSorting, [](RunSnapshot& s, PortRunInputs&) { s.procedure.TlcTProgSorting = 7; }},
        {"SlcNsPercentageCheck", &PortContext::SlcNsPercentageCheck, [](RunSnapshot& s, PortRunInputs&) { s.procedure.SlcNsPercentageCheck = 7; }},
        {"SetPmic", &PortContext::SetPmic, [](RunSnapshot& s, PortRunInputs&) { s.systemIni.SetPMIC = 7; }},
        {"NoFlashConfigCheck", &PortContext::NoFlashConfigCheck, [](RunSnapshot& s, PortRunInputs&) { s.systemIni.DoNotCheckFlashConfiguration = 7; }},
        {"ReadRdtMode", &PortContext::ReadRdtMode, [](RunSnapshot& s, PortRunInputs&) { s.ReadRDTResultRun = 7; }},
        {"ClearSmartMode", &PortContext::ClearSmartMode, [](RunSnapshot& s, PortRunInputs&) { s.systemIni.DoClearSmart = 7; }},
        {"TestWritePerformance", &PortContext::TestWritePerformance, [](RunSnapshot& s, PortRunInputs&) { s.procedure.TestWritePerformance = 7; }},
        {"ShallowEraseCheck", &PortContext::ShallowEraseCheck, [](RunSnapshot& s, PortRunInputs&) { s.systemIni.EnShallowEraseChk = 7; }},
        {"QcOnlyMode", &PortContext::QcOnlyMode, [](RunSnapshot& s, PortRunInputs&) { s.QcRunFlag = 7; }},
        {"DoQc", &PortContext::DoQc, [](RunSnapshot& s, PortRunInputs&) { s.procedure.DoQC = 7; }},
        {"ShowMoreIdema", &PortContext::ShowMoreIdema, [](RunSnapshot& s, PortRunInputs&) { s.systemIni.ShowMoreIDEMA = 7; }},
        {"DoCopyCompare", &PortContext::DoCopyCompare, [](RunSnapshot& s, PortRunInputs&) { s.procedure.DoCopyCompare = 7; }},
        {"ProgramRdt", &PortContext::ProgramRdt, [](RunSnapshot& s, PortRunInputs&) { s.procedure.ProgramRDT = 7; }},
        {"CheckPcieLane", &PortContext::CheckPcieLane, [](RunSnapshot& s, PortRunInputs&) { s.procedure.CheckPCIeLane = 7; }},
        {"KeepRdtResult", &PortContext::KeepRdtResult, [](RunSnapshot& s, PortRunInputs&) { s.procedure.KeepRDTResult = 7; }},
        {"AutoSaveRdtResult", &PortContext::AutoSaveRdtResult, [](RunSnapshot& s, PortRunInputs&) { s.procedure.AutoSaveRDTResult = 7; }},
        {"TraceLogEnabled", &PortContext::TraceLogEnabled, [](RunSnapshot& s, PortRunInputs&) { s.systemIni.EnableDebugLog = 7; }},
        {"EraseSysBlockMode", &PortContext::EraseSysBlockMode, [](RunSnapshot& s, PortRunInputs&) { s.systemIni.DoEraseSysBlock = 7; }},
        {"EraseWholeCard", &PortContext::EraseWholeCard, [](RunSnapshot&, PortRunInputs& i) { i.EraseWholeCardChecked = true; }},
        {"DumpSysBlockMode", &PortContext::DumpSysBlockMode, [](RunSnapshot& s, PortRunInputs&) { s.systemIni.DoDumpSysBlock = 7; }},
        {"OnlyCheckSameGrade", &PortContext::OnlyCheckSameGrade, [](RunSnapshot& s, PortRunInputs&) { s.systemIni.OnlyCheckB1xSameGrade = 7; }},
        {"CheckGradeMix", &PortContext::CheckGradeMix, [](RunSnapshot& s, PortRunInputs&) { s.systemIni.CheckB1xMix = 7; }},
        {"QorMode", &PortContext::QorMode, [](RunSnapshot& s, PortRunInputs&) { s.systemIni.QORMPMode = 7; }},
        {"HalcyonEdition", &PortContext::HalcyonEdition, [](RunSnapshot& s, PortRunInputs&) { s.systemIni.Halcyon = 7; }},
        {"MarlowEdition", &PortContext::MarlowEdition, [](RunSnapshot& s, PortRunInputs&) { s.systemIni.Marlow = 7; }},
        {"FwAuthentication", &PortContext::FwAuthentication, [](RunSnapshot& s, PortRunInputs&) { s.systemIni.FWAuthentication = 7; }},
        {"DownloadSecondMpisp", &PortContext::DownloadSecondMpisp, [](RunSnapshot& s, PortRunInputs&) { s.procedure.DownloadWDMPISP = 7; }},
        {"LoadA2", &PortContext::LoadA2, [](RunSnapshot& s, PortRunInputs&) { s.systemIni.LoadA2 = 7; }},
        {"ShowSmartTemperature", &PortContext::ShowSmartTemperature, [](RunSnapshot& s, PortRunInputs&) { s.systemIni.ShowSmartTemperature = 7; }},
        {"FirmwareUpdateMode", &PortContext::FirmwareUpdateMode, [](RunSnapshot& s, PortRunInputs&) { s.FfuRunFlag = 7; }},
        {"HasRomCodeTag", &PortContext::HasRomCodeTag, [](RunSnapshot& s, PortRunInputs&) { s.systemIni.PtestRomCodeTagBound = 7; }},
    };
}

// Each case switches on one source and then looks at the options of all cases. This finds an
// option that reads the wrong source as well as a source that sets two options.
TEST(PortContext, FillPortOptionsSetsEachOptionFromItsSourceOnly) {
    const auto cases = OptionCases();
    for (const OptionCase& c : cases) {
        RunSnapshot snapshot;
        PortRunInputs inputs;
        c.set(snapshot, inputs);
        // On the heap because a context is large: RdtBlock alone takes 0x28000 bytes.
        auto ctx = std::make_unique<PortContext>();
        ClearPortContext(*ctx);
        FillPortOptions(*ctx, snapshot, inputs);
        // Both names refer to elements of the same vector, so equal addresses mean the same case.
        // That option must be 1 and the others 0.
        for (const OptionCase& other : cases)
            EXPECT_EQ((*ctx).*other.field, &other == &c ? 1 : 0) << c.name << " -> " << other.name;
    }
}

// Unlike the options above, these values are not reduced to 0 or 1 but arrive as they are.
TEST(PortContext, FillPortOptionsCopiesNumbersAndTexts) {
    RunSnapshot s;
    s.procedure.SLCTProgTime = 1200;
    s.procedure.TLCTProgTime = 2400;
    s.procedure.SlcNsPercentage = 33;
    s.procedure.PretestOption = 3;
    s.procedure.CapLevel1 = 256;
    s.procedure.CapLevel2 = 512;
    // The fourth and fifth numbers are the ones read back below as Percentage and MB.
    s.procedure.CopyCompareSetting = {1, 2, 0, 40, 50};
    s.systemIni.RDTResultSize = 320;
    PortRunInputs in;
    in.SlotsPerBoard = 12;
    in.FlashPartName = QString(300, QLatin1Char('P'));
    auto ctx = std::make_unique<PortContext>();
    FillPortOptions(*ctx, s, in);
    EXPECT_EQ(ctx->SlcTProgLimit, 1200u);
    EXPECT_EQ(ctx->TlcTProgLimit, 2400u);
    EXPECT_EQ(ctx->SlcNsPercentage, 33u);
    EXPECT_EQ(ctx->PretestOption, 3u);
    EXPECT_EQ(ctx->CapLevel1, 256u);
    EXPECT_EQ(ctx->CapLevel2, 512u);
    EXPECT_EQ(ctx->RdtResultSizeKb, 320u);
    EXPECT_EQ(ctx->SlotsPerBoard, 12u);
    EXPECT_EQ(ctx->CopyCompareSettings.Percentage, 40);
    EXPECT_EQ(ctx->CopyCompareSettings.MB, 50);
    // strnlen stops at the array's size, so a missing terminator would give 256 instead of 255 and
    // not run past the field.
    EXPECT_EQ(strnlen(ctx->FlashPartName, sizeof ctx->FlashPartName), 255u);  // cut, NUL kept
}

// A run's context starts from nothing of the run before: options, images,
// codes, identity, buffers and results are zero; only the port's links stay.
TEST(PortContext, NewPortRunKeepsOnlyTheLinks) {
    auto ctx = std::make_unique<PortContext>();
    ClearPortContext(*ctx);
    PortMapEntry entry{};
    // The link is compared as a pointer after the reset, so the entry has to live as long as the
    // context uses it.
    ctx->MapEntry = &entry;
    ctx->QcOnlyMode = 1;
    ctx->PretestOption = 3;
    ctx->MpispImageLength = 0x4D;
    ctx->IspImageLength = 4096;
    ctx->StepCode = 0x40;
    ctx->ErrorCode = 0x33;
    ctx->FailedChCe[5] = 1;
    ctx->ReadInfo.Code = 7;
    // The last byte of the block, so that a clear which stops short is noticed.
    ctx->RdtBlock[kRdtBlockSize - 1] = 0xEE;
    std::memcpy(ctx->SerialNumber, "OLDSERIAL", 9);
    ctx->Report.Result = reportstatus::kFail;
    NewPortRun(*ctx);
    EXPECT_EQ(ctx->MapEntry, &entry);
    // One sum stands for all these fields: a single one left over from the run before makes it
    // non-zero. The wider fields are added up separately below.
    EXPECT_EQ(ctx->QcOnlyMode + ctx->MpispImageLength + ctx->StepCode + ctx->ErrorCode + ctx->FailedChCe[5] +
                  ctx->ReadInfo.Code + ctx->RdtBlock[kRdtBlockSize - 1] + ctx->SerialNumber[0],
              0);
    EXPECT_EQ(ctx->PretestOption + ctx->IspImageLength + ctx->Report.Result, 0u);
}

// Marks the first and last elements of the tables with different values, so that a short or
// shifted copy shows. PretestTable packs three sources: 16 bytes of FailedChCe, RdtFailFlags from
// byte 16, and 44 bytes of ChCeBadTotals from byte 20.
TEST(PortContext, CopyPortResultFillsTheRecord) {
    auto ctx = std::make_unique<PortContext>();
    ClearPortContext(*ctx);
    ctx->Report.Result = reportstatus::kFail;
    ctx->StepCode = 0x40;
    ctx->ErrorCode = 0x16;
    ctx->SubCode = 0x03;
    ctx->LibraryCallIndex = 0x21;
    ctx->LibraryReturnCode = 0x07;
    ctx->TProgFailKind = 2;
    for (int i = 0; i < 16; ++i) ctx->FailedChCe[i] = uint8_t(i + 1);
    ctx->RdtFailFlags = 0xA55A;
    ctx->ChCeBadTotals[0][0] = 0x11223344;
    ctx->ChCeBadTotals[2][2] = 0x55667788;  // byte 40 of the table: inside the copied 44
    ctx->ChCeBadTotals[2][3] = 0x99AABBCC;  // byte 44: outside
    ctx->DriveInfo[0] = 0xD1;
    ctx->DriveInfo[511] = 0xD2;
    ctx->DriveInfo[512] = 0xD3;
    ctx->ShallowEraseMap[511] = 0xE1;
    ctx->FlashIdTable[255] = 0xF1;
    ctx->Report.PretestBad = 17;
    ctx->Report.SpareBlocks = 99;
    ctx->ChCeUnitBadCounts[3][3][3] = 5;
    ctx->WriteSpeedTable[3][3][7] = 6;
    ctx->PlaneCount = 4;
    // The array has no room for a terminator after four digits, so the conversion has to stop at
    // the array's end.
    std::memcpy(ctx->MinProgSpeedText, "1234", 4);  // all four characters, no terminator

    PortRecords records;
    records.CopyResult(5, *ctx);
    const PortResultRecord& r = records.Result(5);
    // The record holds a state number of its own: a report of kFail gives 2.
    EXPECT_EQ(r.State, 2u);
    EXPECT_EQ(r.StepCode, 0x40);
    EXPECT_EQ(r.ErrorCode, 0x16);
    EXPECT_EQ(r.SubCode, 0x03);
    EXPECT_EQ(r.LibraryCallIndex, 0x21);
    EXPECT_EQ(r.LibraryReturnCode, 0x07);
    EXPECT_EQ(r.TProgFailKind, 2);
    EXPECT_EQ(r.PretestTable[0], 1);
    EXPECT_EQ(r.PretestTable[15], 16);
    // RdtFailFlags is stored low byte first: 0xA55A gives 0x5A at byte 16 and 0xA5 at byte 17.
    EXPECT_EQ(r.PretestTable[16], 0x5A);
    EXPECT_EQ(r.PretestTable[17], 0xA5);
    EXPECT_EQ(r.PretestTable[18], 0);
    EXPECT_EQ(r.PretestTable[20], 0x44);
    // Element [2][2] starts at (2 * 4 + 2) * 4 = 40 in its table, and 20 + 40 = 60 here.
    EXPECT_EQ(r.PretestTable[60], 0x88);  // ChCeBadTotals[2][2], first byte
    EXPECT_EQ(r.DriveInfo[0], 0xD1);
    EXPECT_EQ(r.DriveInfo[511], 0xD2);
    EXPECT_EQ(r.ShallowEraseMap[511], 0xE1);
    EXPECT_EQ(r.FlashIdTable[255], 0xF1);
    EXPECT_EQ(r.RdtFailFlags, 0xA55A);
    EXPECT_EQ(r.PretestBad, 17);
    EXPECT_EQ(r.SpareBlocks, 99);
    // The record's own ChCeBadTotals also has the element that no longer fits into PretestTable.
    EXPECT_EQ(r.ChCeBadTotals[2][3], 0x99AABBCCu);
    EXPECT_EQ(r.ChCeUnitBadCounts[3][3][3], 5u);
    EXPECT_EQ(r.WriteSpeedTable[3][3][7], 6u);
    EXPECT_EQ(r.PlaneCount, 4u);
    EXPECT_EQ(r.MinProgSpeed, 1234u);
    // A shorter text ends at its first zero. Copying to the same port again must replace the 1234
    // of the first copy.
    std::memcpy(ctx->MinProgSpeedText, "80\0\0", 4);
    records.CopyResult(5, *ctx);
    EXPECT_EQ(records.Result(5).MinProgSpeed, 80u);
    // Writing differs from reading here: Context(12) gives the nearest port, but a copy to port 12
    // must not land in port 11, whose state would then be 2.
    records.CopyResult(12, *ctx);  // no port: nothing filled
    EXPECT_EQ(records.Result(11).State, 0u);
}

// Two of the sixteen sizes depend on the settings: buffer 0 on the status bin value and buffer 8
// on the burn-in result size in KiB. The others are constants.
TEST(WorkBuffers, SizesFollowTheStationSettings) {
    size_t s[PortWorkBuffers::kCount];
    // Zero and a negative value both fall back to 1024000 bytes, which is a little less than 1 MiB
    // (1048576).
    for (int32_t statusBin : {0, -1}) {
        PortWorkBuffers::Sizes(statusBin, 320, s);
        EXPECT_EQ(s[0], 1024000u);
    }
    // A positive value counts MiB for buffer 0, so 5 gives 5 * 1024 * 1024. For buffer 8, 100
    // comes out as 160 KiB, while the 320 of the next call is kept.
    PortWorkBuffers::Sizes(5, 100, s);
    EXPECT_EQ(s[0], 5u * 1024 * 1024);
    EXPECT_EQ(s[8], 160u * 1024);
    PortWorkBuffers::Sizes(0, 320, s);
    EXPECT_EQ(s[8], 320u * 1024);
    // The zeros at positions 0 and 8 only hold the places of the two variable sizes; the loop
    // starts at 1 and skips 8.
    const size_t fixed[] = {0, 0x40000, 0x40000, 0x40000, 1024, 0x40000, 0x20000, 0x10000,
                            0, 40960, 1024, 0x1000000, 0x48000, 16384, 16384, 16384};
    for (int i = 1; i < PortWorkBuffers::kCount; ++i)
        if (i != 8) {
            EXPECT_EQ(s[i], fixed[i]) << i;
        }
}

TEST(WorkBuffers, EveryBufferIsZeroAndAFailureKeepsWhatWasTaken) {
    size_t sizes[PortWorkBuffers::kCount];
    for (size_t& s : sizes) s = 4096;
    sizes[11] = 0x1000000;
    PortWorkBuffers buffers;
    {
        // Counted from 0, so the fourth allocation fails. The fault ends with this block, and the
        // allocations further down succeed.
        plat::ScopedAllocationFailure fault(3);  // buffer 3
        EXPECT_FALSE(buffers.Allocate(sizes));
    }
    // Allocate does not give back buffers 0 to 2 when it fails. The caller has to call Free, which
    // must also cope with a partly filled set.
    EXPECT_EQ(buffers.AllocatedCount(), 3);
    EXPECT_EQ(buffers[3], nullptr);
    EXPECT_EQ(buffers.Size(3), 0u);
    for (int i = 0; i < 3; ++i)
        for (size_t k = 0; k < 4096; ++k) ASSERT_EQ(buffers[i][k], 0) << i;
    buffers.Free();
    EXPECT_EQ(buffers.AllocatedCount(), 0);

    // A run's buffers written full, then taken again for the next flow: zero
    // again, every byte usable.
    sizes[3] = 8;
    // The second round matters most: memory filled with 0xAA and freed may be handed out again, so
    // the zeros have to come from Allocate and not from fresh memory.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(buffers.Allocate(sizes));
        EXPECT_EQ(buffers.AllocatedCount(), 16);
        EXPECT_EQ(buffers.Size(3), 8u);
        EXPECT_EQ(buffers.Size(11), 0x1000000u);
        for (int i = 0; i < PortWorkBuffers::kCount; ++i) {
            // Every 509th byte is read, about 33 thousand reads for the 16 MiB buffer instead of
            // 16 million. The last byte is checked on its own because the steps can miss it.
            for (size_t k = 0; k < buffers.Size(i); k += 509) ASSERT_EQ(buffers[i][k], 0) << i << " " << k;
            ASSERT_EQ(buffers[i][buffers.Size(i) - 1], 0) << i;
            std::memset(buffers[i], 0xAA, buffers.Size(i));
        }
        buffers.Free();
    }
}

// Sets two of the globals a run changes and expects them back at zero, with no message shown on
// the way.
TEST(RunState, ResetClearsTheRunGlobals) {
    testutil::StationFolder folder;
    plat::MessageSink sink;
    AutoStartFlag = 1;
    TestProcedure.DoPretest = 1;
    ResetRunState();
    EXPECT_EQ(AutoStartFlag, 0);
    // The station's ports (the USB bridge and one-slot tester marks) start clear with their owner.
    StationPorts station;
    EXPECT_FALSE(station.UsbBridgeMode.load());
    EXPECT_FALSE(station.OneSlotTesterPresent.load());
    // The masks are joined with OR, so the result is zero when no mask has a bit set.
    EXPECT_EQ(station.SelectedPortMask.load() | station.CurrentPortMask.load() | station.FoundPortMask.load(), 0u);
    EXPECT_EQ(TestProcedure.DoPretest, 0);
    EXPECT_EQ(sink.Count(), 0u);
}

// The run controller's barcode scans and stored burn-in results start empty,
// and are emptied again the same way.
TEST(RunState, BarcodeScansAndStoredBurnInResultsStartEmpty) {
    testutil::StationFolder folder;
    plat::MessageSink sink;
    BarcodeScans scans;
    RdtResultStore results;
    // Round 0 looks at the objects as constructed, round 1 at the same objects after Clear and
    // ClearCopies.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(scans.BarcodeAccepted, 0);
        // The barcode tables are spaces and stay terminated.
        EXPECT_EQ(QByteArray(scans.BarcodeSNTable[11]), QByteArray(20, ' '));
        EXPECT_EQ(QByteArray(scans.BarcodePPIDTable[0]), QByteArray(32, ' '));
        EXPECT_EQ(QByteArray(scans.BarcodePSIDTable[5]), QByteArray(32, ' '));
        EXPECT_EQ(results.RdtReadInfoCopies[2].Code, 0);
        // In the second round this also shows that ClearCopies does not allocate the copies.
        EXPECT_FALSE(results.RdtResultCopiesAllocated());
        scans.BarcodeAccepted = 1;
        // Eight bytes are the seven letters and a zero, which cuts the text short in the middle of
        // the spaces. Clear has to restore the whole entry for round 1.
        std::memcpy(scans.BarcodeSNTable[11], "SCANNED", 8);
        results.RdtReadInfoCopies[2].Code = 5;
        scans.Clear();
        results.ClearCopies();
    }
    EXPECT_EQ(sink.Count(), 0u);
}

TEST(RunState, BurnInCopiesExistWhenTheOptionIsOnAtStartOrLater) {
    testutil::StationFolder folder;
    plat::MessageSink sink;
    RdtResultStore results;
    // On at start-up: the window makes them at once (TMainForm's program start).
    ASSERT_TRUE(results.EnsureRdtResultCopies());
    EXPECT_TRUE(results.RdtResultCopiesAllocated());
    // The last byte of the last port's copy, the one lost first if the copies were made too small
    // or cleared too short.
    results.RdtResultCopy(11)[kRdtBlockSize - 1] = 0x77;
    results.RdtReadInfoCopies[11].Code = 5;
    EXPECT_EQ(results.StoredCopy(11)[kRdtBlockSize - 1], 0x77);
    results.ClearCopies();
    EXPECT_EQ(results.RdtResultCopy(11)[kRdtBlockSize - 1], 0);  // cleared again
    EXPECT_EQ(results.RdtReadInfoCopies[11].Code, 0);

    // Turned on after start-up: the first use allocates.
    results.FreeRdtResultCopies();
    EXPECT_FALSE(results.RdtResultCopiesAllocated());
    EXPECT_EQ(results.StoredCopy(0), nullptr);  // a look never allocates
    // RdtResultCopy allocates on demand and hands out zeroed memory, whereas StoredCopy just
    // looks. A caller of StoredCopy must therefore expect null.
    uint8_t* block = results.RdtResultCopy(0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(results.StoredCopy(0), block);
    // An index outside the twelve ports gives null here and not the nearest port, as the contexts
    // do.
    EXPECT_EQ(results.RdtResultCopy(12), nullptr);
    EXPECT_EQ(results.RdtResultCopy(-1), nullptr);
    EXPECT_EQ(results.StoredCopy(12), nullptr);
    EXPECT_EQ(sink.Count(), 0u);
}

// The fields are set to different non-zero values and the result to pass before the reset.
// Afterwards the result must be fail, so a port counts as failed until its run sets something
// else.
TEST(RunState, ResetPortStatusMarksTheResultFailed) {
    RunSnapshot snapshot;
    WorkerRun run;
    run.records = testutil::TestRecords();
    run.snapshot = std::make_shared<RunSnapshot>(snapshot);
    // The object is built for port 2 and its methods are called directly; the test starts no
    // thread.
    InitZelDiskThread t(2, run);
    t.Context->StepCode = 0x40;
    t.Context->ErrorCode = 0x16;
    t.Context->SubCode = 3;
    t.Context->LibraryCallIndex = 4;
    t.Context->LibraryReturnCode = 5;
    t.Context->ReadInfo.Code = 9;
    t.Context->Report.Result = reportstatus::kPass;
    t.MpispStatus1 = t.MpispStatus2 = 1;
    t.ResetPortStatus();
    EXPECT_EQ(t.Context->StepCode + t.Context->ErrorCode + t.Context->SubCode + t.Context->LibraryCallIndex +
                  t.Context->LibraryReturnCode + t.Context->ReadInfo.Code + t.MpispStatus1 + t.MpispStatus2,
              0);
    EXPECT_EQ(t.Context->Report.Result, reportstatus::kFail);

    // After a failed library call the first two status bytes are kept.
    ASSERT_TRUE(t.AllocWorkBuffers());
    t.WorkBuffers[0][0] = 0x2A;
    t.WorkBuffers[0][1] = 0x07;
    t.CopyLibraryStatus();
    EXPECT_EQ(t.Context->LibraryCallIndex, 0x2A);
    EXPECT_EQ(t.Context->LibraryReturnCode, 0x07);
    t.FreeWorkBuffers();
    EXPECT_EQ(t.WorkBuffers.AllocatedCount(), 0);
}

}  // namespace
