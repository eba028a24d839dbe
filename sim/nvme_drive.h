#pragma once
// A simulated drive: an NVMe controller core (or a plain disk) seen through the
// faces the platform gives it: the physical drive and its volumes (SCSI
// pass-through, storage property queries, the inbox NVMe driver's protocol and
// firmware controls, volume locks), and the SCSI adapter of the maker's NVMe
// miniport (NVMe pass-through blocks and "ZelCtrl " control requests).
#include "sim/device.h"
#include "sim/drive_firmware.h"
#include "sim/faults.h"
#include "sim/nvme_controller.h"
#include "platform/storage_layouts.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace sim {

// Which driver serves the drive, which decides the faces that answer NVMe commands.
enum class DriveStack {
    InboxNvme,  // the platform's NVMe driver: protocol command, property query, firmware controls
    Miniport,   // the maker's miniport: NVMe pass-through on the SCSI adapter
    UsbBridge,  // behind a USB bridge: SCSI only (the bridge protocol rides on READ/WRITE BUFFER)
    Sata,       // a plain disk: SCSI only
};

struct DriveConfig {
    int diskNumber = -1;    // "\\.\PHYSICALDRIVE%d"; below 0: no disk (an adapter without namespace)
    int scsiPort = -1;      // "\\.\Scsi%d:"; below 0: none
    uint8_t target = 0;
    uint8_t lun = 0;
    std::string letters;    // drive letters of its volumes
    DriveStack stack = DriveStack::Miniport;
    uint32_t busType = 17;  // platform storage bus type
    std::string serial = "SIM0000000000001";
    std::string model = "QV5520 NVMe SSD";
    std::string firmware = "R0520A01";
    uint64_t blockCount = 500118192;  // 0: no namespace
    uint32_t blockSize = 512;
    uint32_t locationWord = 0x00030008;  // miniport's location answer: bus << 16 | device << 3 | function
    // Behind USB: where the drive sits (port | hub port count << 8 | hub number << 16, bits 24-31 the
    // tester hub's board port with bit 31, or all set off a tester hub), as the libraries name it.
    uint32_t usbPortWord = 0;
    uint32_t chipId = 0x55207A5D;        // device << 16 | vendor
    uint32_t maxPayloadSize = 256;
    bool miniportStopped = false;        // the miniport's driver waits for its resume code
    FirmwareConfig firmwareState;        // the controller family's firmware state
};

struct ScsiRequest {
    const uint8_t* cdb = nullptr;
    uint8_t cdbLength = 0;
    bool dataIn = false;
    uint8_t* data = nullptr;  // data to or from the initiator
    uint32_t length = 0;
    uint8_t senseLength = 0;  // sense bytes the initiator has room for
};

struct ScsiResult {
    uint8_t status = 0;           // SCSI status byte: 0 good, 2 check condition
    std::vector<uint8_t> sense;   // sense data for a check condition
    uint32_t transferred = 0;
    static ScsiResult Good(uint32_t bytes) { ScsiResult r; r.transferred = bytes; return r; }
    static ScsiResult Check(uint8_t key, uint8_t asc, uint8_t ascq = 0);
};

struct VolumeState {
    char letter = 0;
    bool mounted = true;
    plat::DeviceHandle lockOwner = plat::kInvalidDeviceHandle;
    int locks = 0;
    int dismounts = 0;
    int unlocks = 0;
    int mountQueries = 0;
};

class NvmeDrive : public Device {
public:
    enum FaceKind { kDiskFace = 0, kAdapterFace = 1, kVolumeFace = 2 };  // volume face: 2 | letter << 8
    using ScsiHandler = std::function<ScsiResult(const ScsiRequest&)>;
    // Answers a "ZelCtrl " request in place on its data area; returns 0 or a platform error.
    using ControlHandler = std::function<uint32_t(uint8_t* data, uint32_t length)>;

    explicit NvmeDrive(const DriveConfig& config);

    DriveConfig& Config() { return config_; }
    NvmeController& Controller() { return controller_; }
    DriveFirmware& Firmware() { return *firmware_; }
    FaultList& Faults() { return faults_; }
    std::recursive_mutex& Mutex() { return mutex_; }

    // Present on the bus (a drive that is powered off or gone answers nothing).
    // Going away ends the waits of requests in progress; it never waits for them.
    void SetPresent(bool present);
    bool Present() const { return present_; }
    // Ends every wait of the requests in progress (995): the drive lost power
    // or left the device tree.
    void AbortWaits();

    void SetScsiHandler(uint8_t cdbOpcode, ScsiHandler handler);
    void SetControlHandler(uint32_t controlCode, ControlHandler handler);
    // Handler of ATA pass-through direct requests (none by default).
    void SetAtaHandler(std::function<uint32_t(plat::AtaPassThroughDirect&)> handler);
    std::array<uint8_t, 96>& InquiryData() { return inquiry_; }
    std::map<uint8_t, std::vector<uint8_t>>& ScsiBuffers() { return buffers_; }

    VolumeState* Volume(char letter);

    // Device
    bool Resolve(const std::string& key, int* face) const override;
    uint32_t Open(int face, plat::DeviceHandle handle) override;
    uint32_t IoControl(IoRequest& request) override;
    void Close(int face, plat::DeviceHandle handle) override;

private:
    uint32_t ApplyDelayOrFail(IoRequest& rq, const std::optional<FaultRule>& f, uint32_t timeoutSeconds);
    // Waits ms without holding the drive's lock; false when the wait was aborted.
    bool WaitUnlocked(IoRequest& rq, uint32_t ms);
    uint32_t ScsiPassThrough(IoRequest& rq);
    uint32_t Miniport(IoRequest& rq);
    uint32_t MiniportNvme(IoRequest& rq, const plat::NvmeMiniportHeader& hdr);
    uint32_t MiniportControl(IoRequest& rq, const plat::NvmeMiniportHeader& hdr);
    uint32_t QueryProperty(IoRequest& rq);
    uint32_t DeviceDescriptor(IoRequest& rq);
    uint32_t ProtocolCommand(IoRequest& rq);
    uint32_t FirmwareGetInfo(IoRequest& rq);
    uint32_t FirmwareDownload(IoRequest& rq);
    uint32_t FirmwareActivate(IoRequest& rq);
    uint32_t VolumeControl(IoRequest& rq);
    // Runs an NVMe command with the fault rules of the face's control code.
    NvmeResult RunNvme(IoRequest& rq, NvmeQueue queue, const NvmeCommand& cmd, uint8_t* data, uint32_t length,
                       uint32_t timeoutSeconds, uint32_t* error);
    void InstallScsiHandlers();
    void InstallControlHandlers();

    DriveConfig config_;
    NvmeController controller_;
    std::unique_ptr<DriveFirmware> firmware_;
    FaultList faults_;
    std::recursive_mutex mutex_;
    std::atomic<bool> present_{true};
    std::mutex abortMutex_;
    std::stop_source abort_;  // set when the drive goes away; renewed for later requests
    std::map<uint8_t, ScsiHandler> scsi_;
    std::map<uint32_t, ControlHandler> controls_;
    std::function<uint32_t(plat::AtaPassThroughDirect&)> ata_;
    std::array<uint8_t, 96> inquiry_{};
    std::map<uint8_t, std::vector<uint8_t>> buffers_;
    std::vector<VolumeState> volumes_;
};

}  // namespace sim
