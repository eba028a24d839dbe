#pragma once
// The firmware of a simulated drive of the controller family: its run mode
// (ROM code, MPISP loader, ISP firmware), the flash-ID and drive-information
// blocks, controller RAM, raw flash pages with spare bytes, the MP information
// and option table, the firmware pretest's report and debug blocks, SPI ROM,
// eFuse key, production flag, PSID block, SMART counters, erase counts,
// namespaces and firmware slots. It answers the vendor commands (0xC0, 0xC1,
// 0xC2), namespace management and attachment, and firmware download and commit
// on the drive's NVMe controller core, so every face of the drive (miniport,
// inbox driver, USB bridge) sees one state.
//
// The public methods are the drive's own API for the stand-in libraries and the
// tests; each takes the controller's lock, so they may be called from any thread.
#include "hardware/drive_layouts.h"
#include "sim/nvme_controller.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace sim {

enum class RunMode : uint8_t { Rom = 0, Mpisp = 1, Isp = 2 };

// Fixed sizes of the drive's blocks.
inline constexpr uint32_t kFlashIdBlockBytes = flashid::kBlockBytes;
inline constexpr uint32_t kDriveInfoBytes = driveinfo::kBlockBytes;
inline constexpr uint32_t kMpInfoBytes = mpinfo::kImageBytes;
inline constexpr uint32_t kOptionTableBytes = mpinfo::kOptionTableBytes;
inline constexpr uint32_t kSpareBytes = 512;
inline constexpr uint32_t kIspChunkBytes = 16384;
inline constexpr uint32_t kMaxMpispBytes = 1024 * 1024;
inline constexpr uint32_t kMaxIspBytes = 16 * 1024 * 1024;

struct FirmwareConfig {
    RunMode initialMode = RunMode::Isp;
    bool ispPresent = true;                 // the flash holds ISP firmware
    bool burnInFirmware = false;            // the flash firmware is the burn-in (RDT) firmware
    std::string chipTag = "QV5520";         // flash-ID block byte 496
    std::string romRevision = "0240";       // what the ROM code reports as firmware revision
    std::string romModel;                   // empty: the drive's model text in every mode
    bool flashIdTable = true;               // false: "QV5520P" at byte 48 instead of the ID table
    std::array<uint8_t, 8> flashId{{0x2C, 0xC3, 0x08, 0x32, 0xE6, 0x30, 0x00, 0x00}};
    uint8_t planes = 2;
    uint8_t channels = 4;
    uint8_t cesPerChannel = 2;
    uint8_t diesPerCe = 1;
    uint8_t sectorsPerPage = 32;            // 16 KiB pages
    uint16_t pagesWritten = 4;
    uint32_t slcUnit = 0x10000;             // SLC rounding unit in logical blocks
    std::array<uint8_t, 8> systemCopies{{16, 17, 18, 19, 20, 21, 22, 23}};
    uint8_t infoFirstPage = 4;
    uint8_t romResultPage = 8;
    uint8_t flags = 0;                      // drive-information byte 208
    uint16_t pretestBadBlocks = 12;
    uint32_t eraseTableEntries = 4096;      // one 16-bit count per flash block
    uint16_t initialEraseCount = 3;
    std::vector<uint32_t> badBlocks{{7, 901}};
    std::vector<uint32_t> eraseBadBlocks;   // blocks whose erase fails (beside the bad blocks above)
    // Flash IDs per CH/CE (index CH x 4 + CE) where they differ from flashId: the grade
    // the pretest library tells apart.
    std::map<uint32_t, std::array<uint8_t, 8>> chCeFlashIds;
    uint8_t linkWidth = 4;
    bool linkUnknown = false;
    uint64_t capacityBytes = 0;             // 0: what the drive's first namespace holds
    uint32_t maxNamespaces = 8;
};

// A flash page address (hardware/drive_layouts.h); the information-block reads of mode
// 0x81 give block, page and a (copy 0 or 1 of the info block, 2 the MP information) with
// e = 0, marked as the system form.
struct PageAddress : FlashPageAddress {
    bool system = false;  // the information-block address form
    auto Key() const { return std::tie(system, block, page, a, b, c, d, e); }
    bool operator<(const PageAddress& o) const { return Key() < o.Key(); }
    bool operator==(const PageAddress& o) const { return Key() == o.Key(); }
};

// A vendor or namespace command that ends with a chosen status. With execute set the
// command runs and only its status is replaced (data still comes back), which is how a
// drive answers with status code type 7 and status code 0xC0.
struct VendorFault {
    int opcode = -1;       // -1 any opcode that the firmware answers
    int subOperation = -1; // -1 any
    int nth = 1;
    bool repeat = false;
    uint8_t sct = 0;
    uint8_t sc = 0x06;     // internal error
    bool execute = false;

    static VendorFault Status(int opcode, int subOperation, uint8_t sct, uint8_t sc, int nth = 1) {
        VendorFault f; f.opcode = opcode; f.subOperation = subOperation; f.sct = sct; f.sc = sc; f.nth = nth; return f;
    }
    static VendorFault Answer(int opcode, int subOperation, uint8_t sct, uint8_t sc) {
        VendorFault f = Status(opcode, subOperation, sct, sc); f.execute = true; f.repeat = true; return f;
    }
    VendorFault& Always() { repeat = true; return *this; }
};

class DriveFirmware {
public:
    DriveFirmware(NvmeController& controller, const FirmwareConfig& config);
    DriveFirmware(const DriveFirmware&) = delete;
    DriveFirmware& operator=(const DriveFirmware&) = delete;

    const FirmwareConfig& Config() const { return config_; }
    // The chip tag of the flash-ID block (a drive of another controller of the family).
    void SetChipTag(const std::string& tag);
    // The flash ID the drive reports (flash-ID block and drive information): other flash.
    void SetFlashId(const std::array<uint8_t, 8>& id);

    // ---- Run mode
    RunMode Mode() const;
    void SetMode(RunMode mode);
    // A controller restart: with forceRom the ROM code runs; otherwise the drive boots what
    // its flash holds (ISP firmware when present, else the ROM code). RAM is lost.
    void Reset(bool forceRom);
    // Makes every later reset end in this mode (a drive that cannot leave or reach a mode).
    void SetResetOverride(std::optional<RunMode> mode);
    // Power returning after a power-off: the drive starts what its flash holds, as a
    // restart without force does (not counted as a reset command). RAM is lost.
    void PowerOn();
    // A fault: the ISP firmware on the flash does not start (a damaged image), so a
    // restart or power-on ends in the ROM code although the flash holds ISP firmware.
    void SetIspBootFails(bool fails);

    // ---- Firmware images
    // A complete MPISP image (ROM mode only): the drive runs the loader (MPISP mode).
    bool LoadMpisp(const uint8_t* data, uint32_t length);
    std::vector<uint8_t> MpispImage() const;
    // The ISP firmware written to flash (MPISP mode only); a reset boots it.
    bool DownloadIsp(const uint8_t* data, uint32_t length);
    std::vector<uint8_t> IspImage() const;
    bool IspPresent() const;
    void SetIspPresent(bool present);
    std::vector<uint8_t> BootIsp() const;
    std::vector<uint8_t> SpiRom() const;
    bool IndexBlockWritten() const;
    // The revision the drive reports now (ROM, loader or the active slot's firmware).
    std::string RunningRevision() const;
    std::string SlotRevision(uint8_t slot) const;
    uint8_t ActiveSlot() const;
    bool BurnInFirmware() const;
    void SetBurnInFirmware(bool burnIn);

    // ---- Blocks the drive reports
    std::vector<uint8_t> FlashIdBlock() const;                 // 4096 bytes
    std::vector<uint8_t> DriveInfo() const;                    // 4096 bytes
    void PatchDriveInfo(uint32_t offset, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> MpInfo() const;                       // 8192 bytes
    bool WriteMpInfo(const uint8_t* data, uint32_t length);    // MPISP or ISP mode; 8192 bytes
    std::vector<uint8_t> OptionTable() const;                  // the first 4096 bytes of the MP information
    std::vector<uint8_t> LastOptionChange() const;             // the last accepted change block
    // Info block copy 0 or 1 (the library's info-block save): its pages in the
    // information-block address form and in the copy's system block.
    void SaveInfoBlock(int copy, const uint8_t* data, size_t length);
    void SaveInfoBlock(int copy, const std::vector<uint8_t>& data) { SaveInfoBlock(copy, data.data(), data.size()); }
    std::vector<uint8_t> InfoBlock(int copy, uint32_t length) const;
    // Whether the first `length` bytes of copy 0 or 1 are `data` (InfoBlock without the copy).
    bool InfoBlockEquals(int copy, const uint8_t* data, uint32_t length) const;

    // ---- RAM and flash
    void WriteRam(uint32_t address, const uint8_t* data, uint32_t length);
    void ReadRam(uint32_t address, uint8_t* out, uint32_t length) const;
    uint32_t PageDataBytes() const;  // sectors per page x 512
    // Page contents: data bytes then kSpareBytes of spare; an erased page reads as 0xFF.
    void WritePage(const PageAddress& at, const uint8_t* data, uint32_t dataLength, const uint8_t* spare);
    std::vector<uint8_t> ReadPage(const PageAddress& at) const;  // data + spare
    bool PageWritten(const PageAddress& at) const;
    // Erases every page of the block on the given channel (and its information-block pages).
    void EraseBlock(uint32_t block, uint8_t channel);
    std::vector<uint16_t> EraseCounts() const;
    // The physical address of a system-block copy number (drive-information bytes 32-39).
    PageAddress SystemCopyAddress(uint32_t number) const;
    // Writes the two system-block copies that carry the firmware (drive-information bytes
    // 32 and 33): the parameter pages in front of the code (byte 118 of them), then the code
    // page by page, every page marked as system-block content (spare byte 0 0xE1, bytes 32
    // and 33 zero). The index-block write stores the downloaded ISP image this way.
    void StoreSystemBlock(const std::vector<uint8_t>& code);

    // ---- Burn-in result (what the burn-in firmware left on the flash)
    // The result block (0x28000 bytes) with any further result data behind it; an empty
    // vector removes it. It is kept for the library's report call and written to the flash
    // pages where the drive keeps it: block 0 (plane, CH, CE, die 0) from the ROM result page
    // of the drive information, and the burn-in block address (drive-information byte 0x23)
    // from page 0.
    void SetBurnInResult(const std::vector<uint8_t>& data);
    std::vector<uint8_t> BurnInResult() const;
    // The page where the info block just saved holds the burn-in result (the library's
    // info-block save names it): the drive information reports it from now on (byte 191),
    // and a result the drive keeps is found at that page of block 0 too.
    void SetBurnInResultPage(uint8_t page);

    // ---- Pretest
    bool RunPretest();
    bool PretestDone() const;
    std::vector<uint8_t> PretestReport(uint32_t length) const;
    std::vector<uint8_t> DebugBlock() const;  // 512 bytes
    // The status that the firmware pretest reports after each transfer (0 no error);
    // carriesStatus false makes byte 17 nonzero (no status in the block).
    void SetPretestStatus(uint16_t status, bool carriesStatus = true);

    // ---- Production identity
    std::vector<uint8_t> EfuseKey() const;        // the downloaded key (empty when none)
    bool EfuseProgrammed() const;
    bool ProductionFlag() const;
    std::vector<uint8_t> PsidBlock() const;       // the last 512-byte block (empty when none)
    uint8_t SlcPercentage() const;
    uint64_t CapacityBytes() const;
    uint64_t AllocatedBytes() const;

    // ---- Faults
    void AddFault(const VendorFault& fault);
    void ClearFaults();

    // ---- Counters for tests
    uint32_t ResetCount() const;

private:
    // A written page: its data bytes, then kSpareBytes of spare, in one buffer.
    struct Page {
        std::vector<uint8_t> bytes;
        uint32_t dataBytes = 0;
    };
    // An info-block copy in the information-block address form (block, page
    // and copy; the other address bytes 0): pages first.. of one page size,
    // kept as one buffer. Its pages carry no spare (they read as 0xFF).
    // The save writes the same pages to the copy's physical place too; until
    // either side is written again, those physical pages (from `mirror`, whose
    // page is `first`, mirrorPages of them, spare E1) are the buffer's pages.
    // The two copies of one save share their buffer until one is changed.
    struct InfoCopy {
        uint32_t block = 0;
        uint32_t first = 0;
        uint32_t pageBytes = 0;
        std::shared_ptr<std::vector<uint8_t>> shared;  // whole pages; null when none
        PageAddress mirror;
        uint32_t mirrorPages = 0;
        const std::vector<uint8_t>& Bytes() const;
        std::vector<uint8_t>& OwnBytes();  // the buffer for a change (a copy of its own first)
        bool Empty() const { return !shared || shared->empty(); }
        uint32_t Pages() const { return pageBytes && shared ? uint32_t(shared->size() / pageBytes) : 0; }
    };
    // Hands copy 0 or 1's first `length` bytes to `visit` a page at a time (a
    // page's bytes, how many) until it answers false; false when it did.
    bool VisitInfoBlock(int copy, uint32_t length, const std::function<bool(const uint8_t*, uint32_t)>& visit) const;
    // The page of an info-block copy's buffer at `at`, or null.
    const uint8_t* InfoCopyPage(const PageAddress& at) const;
    // Whether `at` is one of the physical pages that share c's buffer.
    static bool InMirror(const InfoCopy& c, const PageAddress& at);
    // The copy whose physical pages include `at` (as the buffer's pages), or -1.
    int MirrorCopyAt(const PageAddress& at) const;
    // Moves an info-block copy's buffer into single pages (before it is laid out anew).
    void SpillInfoCopy(int copy);
    // Moves the physical pages that share an info-block copy's buffer into single pages.
    void SpillMirror(int copy);
    NvmeResult Dispatch(const NvmeCommand& cmd, uint8_t* data, uint32_t length);
    std::optional<VendorFault> MatchFault(uint8_t opcode, uint8_t sub);
    NvmeResult NoData(const NvmeCommand& cmd);
    NvmeResult DataOut(const NvmeCommand& cmd, const uint8_t* data, uint32_t length);
    NvmeResult DataIn(const NvmeCommand& cmd, uint8_t* data, uint32_t length);
    NvmeResult MpispDownload(const NvmeCommand& cmd, const uint8_t* data, uint32_t length);
    NvmeResult NamespaceManagement(const NvmeCommand& cmd, const uint8_t* data, uint32_t length);
    NvmeResult NamespaceAttachment(const NvmeCommand& cmd, const uint8_t* data, uint32_t length);
    NvmeResult FirmwareCommit(const NvmeCommand& cmd);
    NvmeResult OptionChange(const uint8_t* data);
    void WriteBurnInResultPages();

    void WriteParameterPages(const PageAddress& copy);
    void EnterMode(RunMode mode);
    // A start after a restart or power-on (the controller lock held).
    void Boot(bool forceRom);
    void RefreshIdentity();
    void StoreMpInfo(const uint8_t* data);
    static std::optional<std::array<uint8_t, 8>> MpInfoEui64(const MPInfoImage& mp);
    std::string LoaderRevision() const;
    std::optional<std::string> ImageRevision(const std::vector<uint8_t>& image) const;
    uint64_t NamespaceBytes(const SimNamespace& ns) const;

    NvmeController& controller_;
    FirmwareConfig config_;
    std::string defaultSerial_;
    std::string defaultModel_;

    RunMode mode_ = RunMode::Isp;
    std::optional<RunMode> resetOverride_;
    bool ispBootFails_ = false;
    uint32_t resets_ = 0;
    std::vector<uint8_t> driveInfo_;      // base block; mode-dependent bytes are added on read
    std::vector<uint8_t> mpInfo_;
    bool mpInfoWritten_ = false;
    std::vector<uint8_t> optionChange_;
    std::vector<uint8_t> mpisp_;          // the loader image being received
    std::vector<uint8_t> mpispLoaded_;    // the loader that runs
    bool ispPresent_ = true;
    bool burnIn_ = false;
    std::vector<uint8_t> bootIsp_;
    std::vector<uint8_t> spiRom_;
    bool indexBlock_ = false;
    std::map<uint32_t, std::vector<uint8_t>> ram_;  // 4 KiB pages by address >> 12
    std::map<PageAddress, Page> pages_;
    std::array<InfoCopy, 2> infoCopies_;
    std::vector<uint16_t> eraseCounts_;
    std::array<bool, 8> copyErased_{};  // system-block copies erased since they were written
    std::vector<uint8_t> burnInResult_;
    bool pretestDone_ = false;
    uint16_t pretestStatus_ = 0;
    bool pretestCarriesStatus_ = true;
    std::vector<uint8_t> efuseKey_;
    std::vector<uint8_t> efuseBurnt_;
    bool productionFlag_ = false;
    std::vector<uint8_t> psid_;
    uint8_t slcPercentage_ = 0;
    uint64_t capacityBytes_ = 0;
    // Firmware slots: the images; the revisions are the controller's slot table, the image
    // being downloaded is the controller's.
    std::array<std::vector<uint8_t>, 7> slotImages_;
    NvmeController::Handler baseCommit_;
    std::string runningRevision_;  // what the ISP firmware that booted reports
    uint8_t pendingSlot_ = 0;  // activated at the next reset
    struct FaultEntry {
        VendorFault fault;
        int seen = 0;
    };
    std::vector<FaultEntry> faults_;
};

}  // namespace sim
