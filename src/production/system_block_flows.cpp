// The system-block service runs: the dump of a system-block copy into a file
// (firmware-pretest stations) and the erase of the first 20 blocks of the
// flash, after which the drive falls back to its ROM code (firmware-pretest
// form through vendor commands, library form through the pretest library).
// The firmware-pretest forms report by their text, the library form by the
// step and error codes of step 0x71.
#include <QString>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "hardware/drive_layouts.h"
#include "hardware/mp_info_image.h"
#include "hardware/nvme_controllers.h"
#include "hardware/pretest_library.h"
#include "hardware/text_helpers.h"
#include "platform/clock.h"
#include "production/fw_pretest_flow.h"
#include "production/mp_download_steps.h"
#include "production/mp_flow_support.h"
#include "production/port_flows.h"
#include "production/port_worker.h"
#include "production/rdt_check_flow.h"
#include "production/result_codes.h"

namespace {

// These sizes are buffer lengths in bytes; the drive-info block stays in memory after it is read,
// so page size, channel count and copy addresses come from that one read.
constexpr uint32_t kDriveInfoBytes = 2048;
constexpr uint32_t kSector = 512;
constexpr char kParameterTag[] = "QV5520PARA";
constexpr uint32_t kParameterTagBytes = 10;
constexpr uint32_t kSystemCopies = 8;
constexpr uint32_t kShortReadPages = 4;        // pages read 2048 bytes short, with mode 0x95
constexpr uint32_t kShortReadBytes = 2048;
constexpr uint8_t kShortReadMode = 0x95;
constexpr uint8_t kPageReadMode = 0xC5;
constexpr uint8_t kDumpPageMark = 0xE1;
constexpr uint32_t kCopyValidAt = 32;          // spare bytes 32 and 33 zero on a valid copy
constexpr uint32_t kEraseBlocks = 20;
constexpr uint8_t kEraseExtraCode = 0x84;
// The shown percentage starts at 10 for a copy, so at most 90 steps of one keep it within 100.
constexpr uint32_t kDumpProgressTimes = 90;
// From 50, at most 30 steps are shown; the last is then 79 and the status check can follow at 80.
constexpr uint32_t kEraseProgressTimes = 30;

// What the firmware-pretest forms share: the drive, the last run mode read,
// the failure text and the way to the loader.
class FwServiceFlow {
public:
    // The context must exist, but the map entry may be missing: device_ is then null, ReadMode
    // reports failure and the flow ends before a vendor command is sent.
    FwServiceFlow(InitZelDiskThread& t, const char* prefix)
        : t_(t), c_(*t.Context), prefix_(prefix), device_(c_.MapEntry ? c_.MapEntry->Device : nullptr) {}

protected:
    // Only records the failure. Callers test ok_ before the next step, and a later Fail replaces
    // the text.
    void Fail(const QString& text) {
        t_.FlowFailText = text;
        ok_ = false;
    }
    // "<prefix> <what>".
    void FailStep(const char* what) { Fail(QString::fromLatin1(prefix_) + QLatin1Char(' ') + QLatin1String(what)); }
    // Byte 4 of a fresh flash-ID block; false when it cannot be read (the mode
    // then counts as unknown).
    bool ReadMode() {
        // mode_ is overwritten even when the read fails, so a mode from before a reset cannot be
        // mistaken for the present one.
        mode_ = device_ ? mpflow::ReadRunMode(*device_) : runmode::kUnknown;
        return mode_ != runmode::kUnknown;
    }
    // The vendor call returns 0 on success, and a missing device counts as a failed read.
    bool ReadDriveInfo() { return device_ && device_->VendorReadDriveInfo(driveInfo_.data(), kDriveInfoBytes) == 0; }
    // Needs a device. The mode is read again 500 ms after the reset, and that reading decides; an
    // unreadable mode is not kRom and fails as well.
    void ForceRom() {
        device_->VendorResetDrive(true);
        plat::clock().Sleep(500);
        ReadMode();
        if (mode_ != runmode::kRom) FailStep("Reset to ROM mode fail!");
    }
    void LoadMpisp() {
        // The cap keeps the transfer within kMpisp bytes, whatever length the context gives.
        const uint32_t length = std::min<uint32_t>(c_.MpispImageLength, portbuf::kMpisp);
        if (!WriteBufferInChunks(t_, t_.Slots().MpispImage, length)) {
            FailStep("Download MPISP fail");
            return;
        }
        // A completed transfer does not prove that the loader runs, so the mode is read back from
        // the drive.
        ReadMode();
        if (mode_ != runmode::kMpisp) FailStep("Set MPISP mode fail");
    }
    // Compares ten bytes without a terminator, so what follows the tag in the block does not
    // matter.
    bool HasParameterTable() const { return std::memcmp(driveInfo_.data(), kParameterTag, kParameterTagBytes) == 0; }
    // A drive left running the loader restarts from its flash.
    void LeaveLoader() {
        // Goes by the mode read last, so a caller must not reset the drive between that reading
        // and this call. It does not check device_ itself.
        if (mode_ == runmode::kMpisp) device_->VendorResetDrive(false);
    }
    void Text(const char* text, uint32_t percent) { t_.ShowStepText(QString::fromLatin1(text), percent, true); }
    void ShowEnd(const char* passText) {
        if (ok_) Text(passText, 100);
        else t_.ShowStepText(t_.FlowFailText, 100, false);
    }

    InitZelDiskThread& t_;
    PortContext& c_;
    const char* prefix_;
    QV5520RN* device_;
    bool ok_ = true;
    uint8_t mode_ = runmode::kUnknown;
    std::vector<uint8_t> driveInfo_ = std::vector<uint8_t>(kDriveInfoBytes, 0);
};

// ---------------------------------------------------------------- dump

class FwDump : public FwServiceFlow {
public:
    // Copies the drive's system block into one buffer: Prepare collects sizes and starts the
    // loader, ReadCopies fills the buffer from the first usable copy, and End restarts the drive
    // and saves the file. End runs after a failure too.
    explicit FwDump(InitZelDiskThread& t) : FwServiceFlow(t, "Dump System block") {}
    bool Run();

private:
    void Prepare();
    void ReadCopies();
    void End();

    // Derived in Prepare from the drive's own data: sectors_ is the page size in 512-byte units,
    // pages_ the number of pages tried in a copy.
    uint64_t core0Bytes_ = 0;
    uint32_t sectors_ = 0;
    uint32_t pages_ = 0;
    // read_ holds one page plus its spare sector; dump_ holds dumpBytes_ bytes, room for pages_
    // full pages.
    std::unique_ptr<uint8_t[]> read_;
    std::unique_ptr<uint8_t[]> dump_;
    size_t dumpBytes_ = 0;
};

// Drive info and MP info are read first, while the drive still runs as it was found; the reset to
// ROM and the loader come after. Each failure returns at once and leaves the clean-up to End.
void FwDump::Prepare() {
    if (!ReadMode()) return FailStep("Read Flash ID fail!");
    if (!ReadDriveInfo()) return FailStep("Read Drive Info fail!");
    std::vector<uint8_t> mp(mpinfo::kImageBytes, 0);
    if (device_->VendorReadMpInfo(mp.data(), mpinfo::kImageBytes) != 0) return FailStep("Read MPInfo fail!");
    // The fifth byte stays zero and ends the four-character field as a string.
    char core0Text[5] = {};
    std::memcpy(core0Text, mp.data() + mpinfo::kCore0Size.offset, 4);
    // The text counts units of 1024 bytes, so "0512" gives 524288. A negative number becomes 0
    // before the cast to unsigned, which would otherwise make it huge.
    core0Bytes_ = uint64_t(std::max<int64_t>(0, ParseDecimalText(core0Text, 4))) * 1024;
    // A drive found in ROM mode is refused before the reset; the check concerns the mode at the
    // start, not the ROM mode that ForceRom sets up next.
    if (mode_ == runmode::kRom) return Fail(QStringLiteral("Can't dump System block in ROM mode fail!"));
    ForceRom();
    if (!ok_) return;
    LoadMpisp();
    if (!ok_) return;
    if (!HasParameterTable()) return Fail(QStringLiteral("Can't dump System block without parameter table"));
    sectors_ = driveInfo_[driveinfo::kSectorsPerPage];
    // The page size comes from the drive: without one nothing can be read.
    if (sectors_ == 0) return FailStep("page size 0 fail!");
    const uint64_t pageBytes = uint64_t(sectors_) * kSector;
    // With 32 sectors a page has 16384 bytes, so 524288 bytes take 32 pages; with a first page of
    // 2, pages_ becomes 34.
    pages_ = uint32_t(driveInfo_[driveinfo::kInfoFirstPage] + core0Bytes_ / pageBytes);
    // The extra sector takes the spare bytes that arrive behind the page data. The nothrow form
    // returns null on failure, which the next line turns into a failure text.
    read_.reset(new (std::nothrow) uint8_t[size_t(pageBytes + kSector)]);
    if (!read_) return Fail(QStringLiteral("allocate Read Flash buffer fail!!"));
    dumpBytes_ = size_t(pageBytes * pages_);
    // The trailing parentheses zero the buffer, so the part of the file that no marked page fills
    // reads as zeros. At least one byte is allocated even for zero pages.
    dump_.reset(new (std::nothrow) uint8_t[std::max<size_t>(dumpBytes_, 1)]());
    if (!dump_) return Fail(QStringLiteral("allocate Dump system bock  buffer fail!!"));
}

// Tries up to eight copies and stops after the first whose pages were gone through without a bad
// validity mark. Pages that cannot be read are skipped and do not disqualify a copy.
void FwDump::ReadCopies() {
    const uint32_t pageBytes = sectors_ * kSector;
    // Rounded up: 200 pages give (200 + 89) / 90 = 3, so the text changes at every third page.
    const uint32_t step = std::max<uint32_t>(1, (pages_ + kDumpProgressTimes - 1) / kDumpProgressTimes);
    uint32_t counter = 0;
    uint8_t spare[kSector];
    for (uint32_t copy = 0; copy < kSystemCopies; ++copy) {
        uint32_t percent = 10;
        Text("Dump System Block....", percent);
        // A copy whose address the geometry cannot split is read at what was split of it.
        RdtAddress a;
        // The copy's packed address is split with the geometry in the drive info; the page number
        // is added later, page by page.
        SplitRdtAddress(driveInfo_[driveinfo::kSystemCopies + copy], driveInfo_.data(), &a);
        FlashPageAddress at;
        at.block = a.block;
        at.a = uint8_t(a.plane);
        at.c = uint8_t(a.ch);
        at.d = uint8_t(a.ce);
        at.e = uint8_t(a.die);
        // Starts at 0 for each copy, so the next copy writes over the beginning of what a rejected
        // one left.
        size_t filled = 0;
        bool givenUp = false;
        for (uint32_t p = 0; p < pages_ && !givenUp; ++p) {
            // Counted before the read, so skipped pages move the progress too. The counter carries
            // over to the next copy while the percentage restarts.
            if (++counter == step) {
                Text("Dump System Block....", ++percent);
                counter = 0;
            }
            // Cleared for each page, so data of the previous page cannot pass for this one's after
            // a short read.
            std::memset(read_.get(), 0, pageBytes + kSector);
            std::memset(spare, 0, sizeof spare);
            const bool shortRead = p < kShortReadPages;
            const uint32_t length = pageBytes + kSector - (shortRead ? kShortReadBytes : 0);
            if (length <= kSector) continue;  // a page too small for the short read
            at.page = p;
            // This call returns true on success, unlike the erase and drive-info calls, where 0
            // means success.
            if (!device_->VendorReadPhysicalPage(read_.get(), length, at, shortRead ? kShortReadMode : kPageReadMode))
                continue;
            // The spare sector is the last one of the transfer, so its place follows the length:
            // with 16384-byte pages a full read of 16896 has it at 16384, a short read of 14848 at
            // 14336.
            std::memcpy(spare, read_.get() + length - kSector, kSector);
            if (spare[kCopyValidAt] != 0 || spare[kCopyValidAt + 1] != 0) {
                givenUp = true;
            } else if (spare[0] == kDumpPageMark) {
                // Marked pages are packed one after another without gaps. A full page is copied
                // even after a short read, so that pages stay at multiples of pageBytes in the
                // file.
                std::memcpy(dump_.get() + filled, read_.get(), pageBytes);
                filled += pageBytes;
            }
        }
        // A rejected copy sends the loop on to the next one.
        if (!givenUp) break;
    }
}

// The loader is left on failure as well, so the drive does not stay in it. The mode check follows
// only on success, to keep an earlier failure text.
void FwDump::End() {
    if (device_) LeaveLoader();
    if (ok_) {
        ReadMode();
        if (mode_ != runmode::kIsp) FailStep("Set ISP mode fail");
    }
    ShowEnd("Dump system block complete......");
    // The buffer exists only if Prepare got to its last step; it is saved even when the return to
    // ISP mode failed.
    if (dump_)
        t_.SaveDump(t_.Inputs().dumpFolder, QStringLiteral("DumpSysInfoBlock_FwSieve.bin"), dump_.get(), dumpBytes_, int(c_.PortIndex),
                      FieldText(c_.SerialNumber), true);
}

bool FwDump::Run() {
    Prepare();
    if (ok_) ReadCopies();
    End();
    return ok_;
}

// ---------------------------------------------------------------- erase, vendor commands

class FwErase : public FwServiceFlow {
public:
    // Erases blocks 0 to 19 on each channel from within the loader. Success is judged by the
    // restart: with its system blocks gone the drive must come up in ROM mode, where the dump
    // expects ISP mode.
    explicit FwErase(InitZelDiskThread& t) : FwServiceFlow(t, "Erase System block") {}
    bool Run();
};

bool FwErase::Run() {
    if (!ReadMode()) FailStep("Read Flash ID fail!");
    else if (!ReadDriveInfo()) FailStep("Read Drive Info fail!");
    // A drive already in ROM mode is accepted and needs no reset before the loader.
    if (ok_ && mode_ != runmode::kRom) ForceRom();
    if (ok_) LoadMpisp();
    if (ok_) {
        uint32_t channels = 4;
        // The channel byte is trusted only behind the parameter tag and when it is not zero;
        // otherwise four channels are assumed.
        if (HasParameterTable() && driveInfo_[driveinfo::kChannels] != 0) channels = driveInfo_[driveinfo::kChannels];
        uint32_t percent = 50;
        // For four channels (80 + 29) / 30 = 3, so 80 erases change the text 26 times, from 50 to
        // 75.
        const uint32_t step = std::max<uint32_t>(1, (kEraseBlocks * channels + kEraseProgressTimes - 1) / kEraseProgressTimes);
        uint32_t counter = 0;
        Text("Erase System Block....", percent);
        for (uint32_t b = 0; b < kEraseBlocks && ok_; ++b) {
            for (uint32_t ch = 0; ch < channels; ++ch) {
                ++counter;
                if (device_->VendorErasePhysicalBlock(uint16_t(b), uint8_t(ch), 0, kEraseExtraCode) != 0) {
                    FailStep("fail!");
                    // Leaves the channel loop only; the block loop then ends because ok_ is false.
                    break;
                }
                if (counter >= step) {
                    Text("Erase System Block....", percent++);
                    counter = 0;
                }
            }
        }
    }
    // The restart must come before the mode check below, which looks at what the drive starts
    // without its loader.
    if (device_) LeaveLoader();
    if (ok_) {
        Text("Check Device Status....", 80);
        ReadMode();
        if (mode_ != runmode::kRom) FailStep("unsuccess......");
    }
    ShowEnd("Erase system block complete......");
    return ok_;
}

// ---------------------------------------------------------------- erase, pretest library

namespace eraseerror {
// Codes used by this form alone; steps not listed here take theirs from errorcode.
constexpr uint8_t kCheckRunMode = 0x02;
constexpr uint8_t kNotMpispMode = 0x05;
constexpr uint8_t kGpio = 0x06;
constexpr uint8_t kCardMode = 0x0B;
constexpr uint8_t kTranTable = 0x0A;
constexpr uint8_t kResetDrive = 0x1D;
constexpr uint8_t kErasePhysicalBlock = 0x37;
}  // namespace eraseerror

constexpr size_t kChCeFlagsAt = 512;  // library status table: per-CH/CE failure flags
// Room for the parameter table and the seed table together; the seed length is cut to fit.
constexpr size_t kCardModeBytes = 9216;

class LibraryErase {
public:
    // The same erase through library function pointers. Any of them, or the handle, may be null,
    // so each call is guarded and its outcome goes through Call, which turns it into error codes.
    explicit LibraryErase(InitZelDiskThread& t) : t_(t), c_(*t.Context), api_(PretestLibraryApi) {}
    bool Run();

private:
    uint32_t* H() const { return c_.LibraryHandle; }
    uint8_t* S() const { return t_.StatusTable(); }
    uint8_t* Dst() { return c_.DriveSettingTable; }
    // A library call's result: a refused call (or one that cannot be made)
    // leaves its codes and the library's.
    bool Call(bool bound, uint8_t result, uint8_t error, uint8_t sub) {
        // The arguments are evaluated before this test, so callers also need their own conditional
        // expression to keep a null pointer from being called.
        if (bound && result) return true;
        c_.ErrorCode = error;
        c_.SubCode = sub;
        t_.CopyLibraryStatus();
        return false;
    }
    bool CopyFlags(bool passed) {
        // The flags are taken from the status table on failure only; the result passes through
        // unchanged so that it can wrap Call.
        if (!passed) std::memcpy(c_.FailedChCe, S() + kChCeFlagsAt, sizeof c_.FailedChCe);
        return passed;
    }
    bool RunMode(uint8_t* mode) {
        *mode = 0;
        return api_.ZelPtestCheckRunMode && H() && api_.ZelPtestCheckRunMode(H(), mode, S()) != 0;
    }
    bool PretestSubSteps();
    bool Erase();

    InitZelDiskThread& t_;
    PortContext& c_;
    const PretestLibraryCells& api_;
};

// The order matters: the connectivity test and the channel map share the flash buffer, and
// ParamTable goes through the map and translation calls before it is copied into the card-mode
// block. The first failure ends the run with its own sub code.
bool LibraryErase::PretestSubSteps() {
    std::array<uint8_t, 512> gpio{};
    std::array<uint8_t, 1024> flash{};
    std::vector<uint8_t> cardMode(kCardModeBytes, 0);
    std::array<uint8_t, 4608> tranAdj{};
    const bool h = H() != nullptr;
    if (!Call(h && api_.ZelPtestChkGPIOSetting,
              h && api_.ZelPtestChkGPIOSetting ? api_.ZelPtestChkGPIOSetting(H(), Dst(), gpio.data(), 1, S()) : 0,
              eraseerror::kGpio, 0x05))
        return false;
    if (!CopyFlags(Call(h && api_.ZelPtestFlashConnectivityTest,
                        h && api_.ZelPtestFlashConnectivityTest
                            ? api_.ZelPtestFlashConnectivityTest(H(), Dst(), flash.data(), 2, S())
                            : 0,
                        errorcode::kFlashConnect, 0x07)))
        return false;
    if (!CopyFlags(Call(h && api_.ZelPtestSetChCeMap,
                        h && api_.ZelPtestSetChCeMap ? api_.ZelPtestSetChCeMap(H(), Dst(), flash.data(), c_.ParamTable, S())
                                                    : 0,
                        errorcode::kGenerateChCe, 0x08)))
        return false;
    if (!Call(h && api_.ZelPtestTranDriveSettingTableToParamTable,
              h && api_.ZelPtestTranDriveSettingTableToParamTable
                  ? api_.ZelPtestTranDriveSettingTableToParamTable(H(), Dst(), c_.ParamTable, S())
                  : 0,
              eraseerror::kTranTable, 0x09))
        return false;
    // The parameter table and the seed table together.
    const size_t seedLength = std::min<size_t>(c_.SeedTableLength, kCardModeBytes - sizeof c_.ParamTable);
    // The seed table follows the parameter table directly, without padding.
    std::memcpy(cardMode.data(), c_.ParamTable, sizeof c_.ParamTable);
    std::memcpy(cardMode.data() + sizeof c_.ParamTable, t_.Slots().SeedTable, seedLength);
    // Rounded up to whole sectors: 5000 bytes give (5000 + 511) / 512 = 10. The zeroed buffer
    // supplies the padding.
    const uint32_t sectors = uint32_t((seedLength + sizeof c_.ParamTable + kSector - 1) / kSector);
    if (!Call(h && api_.ZelPtestSetCardMode,
              h && api_.ZelPtestSetCardMode ? api_.ZelPtestSetCardMode(H(), cardMode.data(), sectors, S()) : 0,
              eraseerror::kCardMode, 0x0A))
        return false;
    return CopyFlags(Call(h && api_.ZelPtestTranAdj,
                          h && api_.ZelPtestTranAdj ? api_.ZelPtestTranAdj(H(), tranAdj.data(), c_.ParamTable, Dst(), S())
                                                   : 0,
                          errorcode::kTranAdj, 0x0D));
}

bool LibraryErase::Erase() {
    uint8_t info[1024] = {};
    const bool h = H() != nullptr;
    if (!Call(h && api_.ZelPtestReadDriveInfo, h && api_.ZelPtestReadDriveInfo ? api_.ZelPtestReadDriveInfo(H(), info, 2, S()) : 0,
              errorcode::kReadDriveInfo, 0x1D))
        return false;
    t_.ShowStepText(QStringLiteral("Erase System Block...."), 50, true);
    // Zero fields fall back to 2 planes, 4 channels and 1 loop, which makes 20 * 2 * 4 = 160 erase
    // calls.
    const uint32_t planes = info[driveinfo::kPlanes] ? info[driveinfo::kPlanes] : 2;
    const uint32_t channels = info[driveinfo::kChannels] ? info[driveinfo::kChannels] : 4;
    const uint32_t loops = info[driveinfo::kEraseLoop] ? info[driveinfo::kEraseLoop] : 1;
    for (uint32_t b = 0; b < kEraseBlocks; ++b)
        for (uint32_t x = 0; x < planes; ++x)
            for (uint32_t y = 0; y < channels; ++y)
                for (uint32_t z = 0; z < loops; ++z)
                    if (!Call(h && api_.ZelNonDataVendorCmdErasePhysicalBlock,
                              h && api_.ZelNonDataVendorCmdErasePhysicalBlock
                                  ? api_.ZelNonDataVendorCmdErasePhysicalBlock(H(), b, y, z, 0, x, kEraseExtraCode, S())
                                  : 0,
                              eraseerror::kErasePhysicalBlock, 0x26))
                        return false;
    t_.ShowStepText(QStringLiteral("Check Device Status...."), 80, true);
    if (!Call(h && api_.ZelPtestResetDrive, h && api_.ZelPtestResetDrive ? api_.ZelPtestResetDrive(H(), 0, S()) : 0,
              eraseerror::kResetDrive, 0x1B))
        return false;
    uint8_t mode = 0;
    const bool read = RunMode(&mode);
    // No call was refused here when the mode is merely wrong; passing false to Call records the
    // codes and the library status all the same.
    if (!read || mode != runmode::kRom) return Call(false, 0, eraseerror::kCheckRunMode, 0x01);
    return true;
}

// Each stage runs only if the one before succeeded, while the report and the release of the
// buffers at the end run on every path.
bool LibraryErase::Run() {
    t_.ShowStepText(QStringLiteral("Start Erase System Block"), 10, true);
    t_.ResetPortStatus();
    bool ok = t_.AllocWorkBuffers();
    if (!ok) c_.ErrorCode = errorcode::kMallocMem;
    if (ok) {
        c_.StepCode = stepcode::kEraseSystemBlock;
        ok = DownloadMPISPBySmallPacket(t_, t_.Slots().MpispImage, c_.MpispImageLength, 16384);
    }
    if (ok) {
        uint8_t mode = 0;
        RunMode(&mode);
        // Only the mode is judged here; the check after the erase also requires the call itself to
        // succeed.
        if (mode != runmode::kMpisp) ok = Call(false, 0, eraseerror::kNotMpispMode, 0x01);
    }
    if (ok) ok = PretestSubSteps();
    if (ok) ok = Erase();
    if (ok) {
        t_.ShowDeviceInfo();
        // An error code left by this point turns the run into a failure, even though the steps
        // passed.
        ok = c_.ErrorCode == 0;
    }
    // Must be set before the report is made from it.
    if (ok) c_.Report.Result = reportstatus::kPass;
    t_.ReportPortResult();
    t_.FreeWorkBuffers();
    return ok;
}

}  // namespace

bool RunFwDumpSysBlockFlow(InitZelDiskThread& t) {
    FwDump flow(t);
    return flow.Run();
}

bool RunFwEraseSysBlockFlow(InitZelDiskThread& t) {
    FwErase flow(t);
    return flow.Run();
}

bool RunEraseSysBlockFlow(InitZelDiskThread& t) {
    LibraryErase flow(t);
    return flow.Run();
}
