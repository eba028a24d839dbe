#pragma once
// The NVMe controller core of a simulated drive: admin and I/O command sets,
// Identify data, log pages, firmware slots and namespaces with a sparse LBA
// store. Commands are dispatched by opcode through replaceable handlers, so the
// controller family's vendor commands (and any firmware state behind them) plug
// in at the same entry as the standard commands.
#include <nvme/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sim {

enum class NvmeQueue { Admin, Io };

// Submission queue entry as sixteen dwords (64 bytes).
struct NvmeCommand {
    std::array<uint32_t, 16> dw{};
    uint8_t Opcode() const { return uint8_t(dw[0] & 0xFF); }
    uint32_t Nsid() const { return dw[1]; }
    uint32_t Cdw(int i) const { return dw[size_t(i)]; }
    static NvmeCommand FromBytes(const uint8_t* p);
    void ToBytes(uint8_t* p) const;
};

struct NvmeStatus {
    uint8_t sct = 0;
    uint8_t sc = 0;
    bool Ok() const { return sct == 0 && sc == 0; }
};

namespace nvmesc {
inline constexpr uint8_t kInvalidOpcode = 0x01;
inline constexpr uint8_t kInvalidField = 0x02;
inline constexpr uint8_t kDataTransferError = 0x04;
inline constexpr uint8_t kInvalidNamespace = 0x0B;
inline constexpr uint8_t kLbaOutOfRange = 0x80;
inline constexpr uint8_t kInvalidLogPage = 0x09;  // command specific (SCT 1)
}  // namespace nvmesc

struct NvmeResult {
    NvmeStatus status;
    uint32_t dw0 = 0;
    uint32_t dataBytes = 0;  // bytes of data delivered (from the drive) or taken (to the drive)
    static NvmeResult Success(uint32_t bytes = 0, uint32_t dw0 = 0) { NvmeResult r; r.dataBytes = bytes; r.dw0 = dw0; return r; }
    static NvmeResult Error(uint8_t sct, uint8_t sc) { NvmeResult r; r.status = {sct, sc}; return r; }
    // Completion dword 3 as a drive reports it (phase bit clear).
    uint32_t CompletionDw3() const { return uint32_t(status.sc) << 17 | uint32_t(status.sct & 7) << 25; }
};

// One namespace: Identify data and a sparse store of written blocks.
struct SimNamespace {
    uint32_t nsid = 1;
    uint64_t blockCount = 0;
    uint32_t blockSize = 512;
    bool attached = true;  // attached to the controller (an allocated, detached namespace is inactive)
    bool slc = false;      // created with the vendor SLC mark
    std::unordered_map<uint64_t, std::vector<uint8_t>> blocks;  // unwritten blocks read as zero

    void Read(uint64_t lba, uint32_t count, uint8_t* out) const;
    void Write(uint64_t lba, uint32_t count, const uint8_t* in);
    void Erase() { blocks.clear(); }
};

class NvmeController {
public:
    // data: the command's data buffer (to or from the drive), length its size.
    using Handler = std::function<NvmeResult(const NvmeCommand& cmd, uint8_t* data, uint32_t length)>;

    NvmeController();

    // transferUnit: the unit a transport pads the data to (the USB bridge carries whole
    // 512-byte units), 1 for a transport that carries exactly the command's length.
    NvmeResult Execute(NvmeQueue queue, const NvmeCommand& cmd, uint8_t* data, uint32_t length,
                       uint32_t transferUnit = 1);
    // The transfer unit of the command being executed (for handlers).
    uint32_t TransferUnit() const { return transferUnit_; }

    // Replaces (or with an empty handler removes) the handler of an opcode.
    void SetAdminHandler(uint8_t opcode, Handler h);
    void SetIoHandler(uint8_t opcode, Handler h);
    bool HasAdminHandler(uint8_t opcode) const;
    Handler AdminHandler(uint8_t opcode) const;

    // Identity shown by Identify Controller (texts blank-padded).
    void SetIdentity(const std::string& serial, const std::string& model, const std::string& firmware);
    std::string Serial() const;
    std::string Model() const;
    std::string Firmware() const;

    nvme_id_ctrl& IdCtrl() { return idCtrl_; }
    nvme_smart_log& SmartLog() { return smart_; }
    std::vector<uint8_t>& VendorLog() { return vendorLog_; }  // log C6h, 1024 bytes

    // Namespaces, kept in identifier order. A new one takes the lowest free identifier;
    // NN in Identify Controller covers it.
    SimNamespace& AddNamespace(uint64_t blockCount, uint32_t blockSize = 512);
    bool RemoveNamespace(uint32_t nsid);
    SimNamespace* Namespace(uint32_t nsid);
    std::vector<SimNamespace>& Namespaces() { return namespaces_; }
    nvme_id_ns BuildIdNamespace(const SimNamespace& ns) const;
    // The EUI64 the namespaces report (bytes 120 to 127 as given); none: one made from the identifier.
    void SetNamespaceEui64(const std::optional<std::array<uint8_t, 8>>& eui64) { eui64_ = eui64; }

    // Firmware slots: revision per slot and the downloaded image.
    std::array<std::string, 7>& SlotRevisions() { return slotRevisions_; }
    uint8_t ActiveSlot() const { return activeSlot_; }
    void SetActiveSlot(uint8_t slot) { activeSlot_ = slot; }
    const std::vector<uint8_t>& DownloadedImage() const { return downloadImage_; }
    void ClearDownloadedImage() { downloadImage_.clear(); }
    uint32_t CommitCount() const { return commitCount_; }

    // Held while a command runs; handlers may call back into the controller.
    std::recursive_mutex& Mutex() { return mutex_; }

private:
    void InstallStandardHandlers();
    NvmeResult Identify(const NvmeCommand& cmd, uint8_t* data, uint32_t length);
    NvmeResult GetLogPage(const NvmeCommand& cmd, uint8_t* data, uint32_t length);
    NvmeResult FirmwareDownload(const NvmeCommand& cmd, uint8_t* data, uint32_t length);
    NvmeResult FirmwareCommit(const NvmeCommand& cmd);
    NvmeResult FormatNvm(const NvmeCommand& cmd);
    NvmeResult ReadWrite(const NvmeCommand& cmd, uint8_t* data, uint32_t length, bool write);

    std::recursive_mutex mutex_;
    uint32_t transferUnit_ = 1;  // of the command being executed
    std::map<uint8_t, Handler> admin_;
    std::map<uint8_t, Handler> io_;
    nvme_id_ctrl idCtrl_{};
    nvme_smart_log smart_{};
    std::vector<uint8_t> vendorLog_;
    std::vector<SimNamespace> namespaces_;
    std::optional<std::array<uint8_t, 8>> eui64_;
    std::array<std::string, 7> slotRevisions_;
    uint8_t activeSlot_ = 1;
    std::vector<uint8_t> downloadImage_;
    uint32_t commitCount_ = 0;
    std::map<uint8_t, uint32_t> features_;
};

}  // namespace sim
