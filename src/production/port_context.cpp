/*
 * Manages the per-port run data: allocates the contexts, renews one for a run, fills its options
 * and condenses a finished context into a result record. At a run start NewPortRun has to come
 * before FillPortOptions, since it zeroes the options. After the run CopyResult takes the outcome
 * from the context, so later readers do not depend on the context staying unchanged.
 */
#include "production/port_context.h"

#include <QDateTime>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "config/system_ini.h"
#include "platform/clock.h"
#include "production/run_snapshot.h"
#include "production/port_records.h"

// Reads the counter under the port's lock, the same one RetireGeneration holds while it
// increments, so the two cannot overlap.
uint32_t PortRecords::Generation(int port) const {
    std::lock_guard lock(PortLock(port));
    return GenerationLocked(port);
}

// After this a generation number taken earlier no longer equals the current one, which lets its
// holder be recognised as belonging to an older run.
void PortRecords::RetireGeneration(int port) {
    std::lock_guard lock(PortLock(port));
    ++generations_[Index(port)];
}

PortRecords::PortRecords() {
    // calloc hands large blocks out as fresh zero pages that cost memory only
    // once written; each context then gets its defaults.
    void* block = std::calloc(kPortCount, sizeof(PortContext));
    if (!block) throw std::bad_alloc();
    PortContexts = static_cast<PortContext*>(block);
    // There are no parentheses after the type on purpose: value-initialising would zero each whole
    // context again and touch all the pages calloc left unused.
    for (int n = 0; n < kPortCount; ++n) new (&PortContexts[n]) PortContext;
}

PortRecords::~PortRecords() {
    // free runs no destructors, so a member that needs one, such as a QString, must not enter
    // PortContext. This stops the build if one does.
    static_assert(std::is_trivially_destructible_v<PortContext>);
    std::free(PortContexts);
}

void PortRecords::ClearResults() {
    for (PortResultRecord& r : PortResultRecords) r = PortResultRecord{};
}

PortSystemTime LocalSystemTime() {
    // The clock is read once, so date and time belong to the same instant even when midnight
    // passes during the conversion.
    const QDateTime now = plat::clock().LocalNow();
    const QDate d = now.date();
    const QTime t = now.time();
    PortSystemTime st{};
    st.Year = uint16_t(d.year());
    st.Month = uint16_t(d.month());
    // Qt counts Monday 1 to Sunday 7; the remainder turns 7 into 0 and leaves 1 to 6 as they are.
    st.DayOfWeek = uint16_t(d.dayOfWeek() % 7);  // Sunday 0
    st.Day = uint16_t(d.day());
    st.Hour = uint16_t(t.hour());
    st.Minute = uint16_t(t.minute());
    st.Second = uint16_t(t.second());
    st.Milliseconds = uint16_t(t.msec());
    return st;
}

void ClearPortContext(PortContext& ctx) {
    std::memset(static_cast<void*>(&ctx), 0, sizeof ctx);
    // The memset also wipes any default values this struct declares for its members, so they are
    // put back afterwards.
    ctx.CopyCompareSettings = CopyCompareSettingStruct{};
}

// PortIndex and LibraryHandle belong to the options, not to the links. They are zeroed here and
// FillPortOptions does not set them, so the run start must set them separately.
void NewPortRun(PortContext& ctx) {
    // Copies only the PortLinks base out of the context, which avoids a temporary of the whole,
    // very large object.
    const PortLinks links = ctx;
    ClearPortContext(ctx);
    static_cast<PortLinks&>(ctx) = links;
}

namespace {
// Reduces any non-zero setting to 1. A plain cast to uint8_t would turn 256 into 0 and silently
// switch the option off.
uint8_t Flag(int32_t v) { return v != 0 ? 1 : 0; }
}  // namespace

// Settings come from the run's snapshot rather than from live configuration, so an edit made after
// the snapshot does not reach the port. ControllerIsA1 is left alone because the pretest step
// determines it.
void FillPortOptions(PortContext& ctx, const RunSnapshot& snapshot, const PortRunInputs& inputs) {
    const _TestProcedureStruct& tp = snapshot.procedure;
    const __SYSTEM_INI& si = snapshot.systemIni;
    ctx.DoPretest = Flag(tp.DoPretest);
    ctx.ProgramIsp = Flag(tp.ProgramISP);
    ctx.DownloadSpi = Flag(tp.DownloadSPI);
    ctx.CheckRdtResult = Flag(tp.CheckRDTResult);
    ctx.CheckTProg = Flag(tp.CheckTProg);
    ctx.SlcTProgSorting = Flag(tp.SlcTProgSorting);
    ctx.TlcTProgSorting = Flag(tp.TlcTProgSorting);
    ctx.SlcNsPercentageCheck = Flag(tp.SlcNsPercentageCheck);
    ctx.SlcTProgLimit = uint32_t(tp.SLCTProgTime);
    ctx.TlcTProgLimit = uint32_t(tp.TLCTProgTime);
    ctx.SlcNsPercentage = uint32_t(tp.SlcNsPercentage);
    ctx.PretestOption = uint32_t(tp.PretestOption);
    ctx.SetPmic = Flag(si.SetPMIC);
    ctx.SlotsPerBoard = inputs.SlotsPerBoard;
    ctx.NoFlashConfigCheck = Flag(si.DoNotCheckFlashConfiguration);
    ctx.ReadRdtMode = Flag(snapshot.ReadRDTResultRun);
    ctx.ClearSmartMode = Flag(si.DoClearSmart);
    ctx.TestWritePerformance = Flag(tp.TestWritePerformance);
    ctx.ShallowEraseCheck = Flag(si.EnShallowEraseChk);
    ctx.QcOnlyMode = Flag(snapshot.QcRunFlag);
    ctx.DoQc = Flag(tp.DoQC);
    ctx.ShowMoreIdema = Flag(si.ShowMoreIDEMA);
    ctx.DoCopyCompare = Flag(tp.DoCopyCompare);
    ctx.CopyCompareSettings = tp.CopyCompareSetting;
    ctx.ProgramRdt = Flag(tp.ProgramRDT);
    ctx.CheckPcieLane = Flag(tp.CheckPCIeLane);
    ctx.KeepRdtResult = Flag(tp.KeepRDTResult);
    ctx.AutoSaveRdtResult = Flag(tp.AutoSaveRDTResult);
    ctx.TraceLogEnabled = Flag(si.EnableDebugLog);
    ctx.RdtResultSizeKb = uint32_t(si.RDTResultSize);
    ctx.EraseSysBlockMode = Flag(si.DoEraseSysBlock);
    ctx.EraseWholeCard = inputs.EraseWholeCardChecked ? 1 : 0;
    ctx.DumpSysBlockMode = Flag(si.DoDumpSysBlock);
    ctx.OnlyCheckSameGrade = Flag(si.OnlyCheckB1xSameGrade);
    ctx.CheckGradeMix = Flag(si.CheckB1xMix);
    ctx.QorMode = Flag(si.QORMPMode);
    ctx.HalcyonEdition = Flag(si.Halcyon);
    ctx.MarlowEdition = Flag(si.Marlow);
    ctx.FwAuthentication = Flag(si.FWAuthentication);
    ctx.DownloadSecondMpisp = Flag(tp.DownloadWDMPISP);
    ctx.LoadA2 = Flag(si.LoadA2);
    ctx.ShowSmartTemperature = Flag(si.ShowSmartTemperature);
    ctx.FirmwareUpdateMode = Flag(snapshot.FfuRunFlag);
    ctx.HasRomCodeTag = Flag(si.PtestRomCodeTagBound);
    ctx.CapLevel1 = uint32_t(tp.CapLevel1);
    ctx.CapLevel2 = uint32_t(tp.CapLevel2);
    CopyToField(ctx.FlashPartName, sizeof ctx.FlashPartName, inputs.FlashPartName);
}

// Builds the block field by field instead of copying 64 bytes straight from the context, so it
// does not depend on how the compiler pads the struct. The parts are 16 + 2 + 2 + 44 bytes.
void PretestTableBytes(const PortContext& ctx, uint8_t out[kPretestTableBytes]) {
    std::memset(out, 0, kPretestTableBytes);
    size_t at = 0;
    std::memcpy(out + at, ctx.FailedChCe, sizeof ctx.FailedChCe);
    at += sizeof ctx.FailedChCe;
    // Low byte first whatever the host's order: 0x1234 is stored as 0x34, 0x12.
    out[at++] = uint8_t(ctx.RdtFailFlags & 0xFF);
    out[at++] = uint8_t(ctx.RdtFailFlags >> 8);
    at += 2;  // alignment gap, zero
    // At this point at is 20, so 44 bytes remain. They hold 11 of the 16 totals, the last being
    // ChCeBadTotals[2][2].
    const size_t rest = kPretestTableBytes - at;
    static_assert(sizeof(PortContext::ChCeBadTotals) >= kPretestTableBytes - 20);
    std::memcpy(out + at, ctx.ChCeBadTotals, rest);
}

// Stops at the first character that is not a digit or after four, so no terminator is needed: "12"
// followed by NUL gives 12, "1234" gives 1234, and a leading blank or empty text gives 0. The
// largest result is 9999, so the sum cannot overflow.
uint32_t DecimalOfField4(const char text[4]) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10 + uint32_t(text[i] - '0');
    return v;
}

// Each shared code is read by its own atomic load. Codes taken while the worker is still writing
// can therefore stem from different moments.
PortResultCodes ResultCodesOf(const PortContext& ctx, int32_t pcieLaneIndex) {
    PortResultCodes codes;
    codes.StepCode = ctx.StepCode;
    codes.ErrorCode = ctx.ErrorCode;
    codes.SubCode = ctx.SubCode;
    codes.LibraryReturnCode = ctx.LibraryReturnCode;
    codes.TProgFailKind = ctx.TProgFailKind;
    codes.LaneResult = ctx.Report.LaneResult;
    codes.ProgramRdt = ctx.ProgramRdt;
    codes.PCIeLaneIndex = pcieLaneIndex;
    codes.FailedChCe = ctx.FailedChCe;
    return codes;
}

// A port number outside the table is ignored. The arrays are copied without atomic access, so call
// this only when no worker is writing ctx.
void PortRecords::CopyResult(int port, const PortContext& ctx) {
    if (port < 0 || port >= kPortCount) return;
    PortResultRecord& r = PortResultRecords[port];
    // Clears the record first so that reserved fields, and any field not assigned below, hold
    // nothing from an earlier run.
    r = PortResultRecord{};
    r.State = ctx.Report.Result;
    r.StepCode = ctx.StepCode;
    r.ErrorCode = ctx.ErrorCode;
    r.SubCode = ctx.SubCode;
    r.LibraryCallIndex = ctx.LibraryCallIndex;
    r.LibraryReturnCode = ctx.LibraryReturnCode;
    r.TProgFailKind = ctx.TProgFailKind;
    PretestTableBytes(ctx, r.PretestTable);
    // The context's area is 1024 bytes and the record's 512, so the record's size sets the length
    // and only the first half is kept.
    std::memcpy(r.DriveInfo, ctx.DriveInfo, sizeof r.DriveInfo);
    std::memcpy(r.ShallowEraseMap, ctx.ShallowEraseMap, sizeof r.ShallowEraseMap);
    std::memcpy(r.FlashIdTable, ctx.FlashIdTable, sizeof r.FlashIdTable);
    r.RdtFailFlags = ctx.RdtFailFlags;
    r.PretestBad = ctx.Report.PretestBad;
    r.SpareBlocks = ctx.Report.SpareBlocks;
    std::memcpy(r.ChCeBadTotals, ctx.ChCeBadTotals, sizeof r.ChCeBadTotals);
    std::memcpy(r.ChCeUnitBadCounts, ctx.ChCeUnitBadCounts, sizeof r.ChCeUnitBadCounts);
    std::memcpy(r.WriteSpeedTable, ctx.WriteSpeedTable, sizeof r.WriteSpeedTable);
    r.PlaneCount = ctx.PlaneCount;
    r.MinProgSpeed = DecimalOfField4(ctx.MinProgSpeedText);
}
