#pragma once
// The NVMe controller classes: one object binds itself to one StorageDevice
// carrying a drive of its controller family, keeps the drive's identify texts
// and sends every NVMe, vendor and miniport control command of that drive.
//
//   NVMeSsdHba   device link, identify texts, status, command funnels, standard admin commands
//   QV5518       the controller family: vendor opcodes, chip tag, accepted chip ids, vendor commands
//   QV5518RN     attach by chip tag, any device
//   QV5520RN     attach by chip tag, any device, then Identify Controller (the port objects)
//
// The device link is borrowed from the drive list; an object without a link answers its
// accessors with empty values and its commands as transport failures.
#include "hardware/drive_layouts.h"
#include "hardware/nvme_pass_through.h"
#include "hardware/storage_device.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

// One NVMe submission queue entry (64 bytes) as the callers build it.
struct NvmeCommandEntry {
    uint32_t dw[16] = {};
};
static_assert(sizeof(NvmeCommandEntry) == 64);

// Results of the command funnels.
namespace nvmeresult {
inline constexpr int kSuccess = 0;
inline constexpr int kStatusNotAccepted = -1;   // also: no memory, for the standard commands
inline constexpr int kBadArguments = -2;        // buffer and length disagree
inline constexpr int kTransportFailed = -3;
inline constexpr int kShortData = -4;          // the drive delivered less data than asked
inline constexpr int kOpenFailed = -12;         // WriteLbaSectors
inline constexpr int kCommandFailed = -127;     // standard commands: status other than 0/0
inline constexpr int kNoMemory = 128;
}  // namespace nvmeresult

// Control codes of the maker's NVMe miniport ("ZelCtrl " requests).
namespace miniportcode {
inline constexpr uint32_t kLocation = 0xE0001C00;
inline constexpr uint32_t kStopDriver = 0xE0001C10;
inline constexpr uint32_t kResumeDriver = 0xE0001C14;
inline constexpr uint32_t kChipId = 0xE0001C28;
inline constexpr uint32_t kMaxPayloadSize = 0xE0001E44;
}  // namespace miniportcode

class NVMeSsdHba {
public:
    static constexpr size_t kSerialBytes = 32;
    static constexpr size_t kModelBytes = 64;
    static constexpr size_t kFirmwareBytes = 16;
    static constexpr size_t kDeviceNameLength = 50;

    NVMeSsdHba();
    virtual ~NVMeSsdHba() = default;
    NVMeSsdHba(const NVMeSsdHba&) = delete;
    NVMeSsdHba& operator=(const NVMeSsdHba&) = delete;

    // ---- Binding and identity
    virtual bool Attach(StorageDevice* device) = 0;
    void DetachDevice();
    bool IsDeviceAttached() const { return attached_; }
    StorageDevice* GetStorageDevice() const { return device_; }
    uint32_t GetStorageDeviceFlags() const;
    int GetStorageDeviceNumber() const;
    // The device name kept at attach ("%s" into the caller's buffer of `size` bytes).
    void GetAttachedDeviceName(char* out, size_t size) const;
    // The linked device's current display name.
    void GetDeviceName(char* out, size_t size) const;
    void CopySerialNumber(void* out, size_t n) const;     // min(n, 32) bytes, no terminator
    void CopyModelNumber(char* out, size_t n) const;      // min(n, 64) - 1 bytes and a terminator
    void CopyFirmwareRevision(void* out, size_t n) const; // min(n, 16) bytes, no terminator
    uint64_t GetLbaCount() const;
    void SetCommandTimeout(uint32_t seconds);
    // WRITE(10) of `count` blocks from `buffer` (bufferBytes long): 0, -127 failed, -12 no open.
    int WriteLbaSectors(uint32_t lba, uint16_t count, const uint8_t* buffer, size_t bufferBytes);
    // The drive's port identifier: bus << 8 | device << 3 | function, or a USB bridge
    // tester's location word as the board gives it; 0 when the request fails.
    uint32_t ReadPortLocation();
    // Location word of a USB bridge tester port; true when nonzero.
    bool ReadUsbPortLocation(uint32_t* word);
    // Port power of a USB bridge tester port and its port word (usb_tester_power.h); false
    // without a linked device.
    bool UsbTesterPowerOff(bool preOff, uint32_t pauseMs);
    bool UsbTesterPowerOn(uint32_t pauseMs);
    bool ReadUsbTesterPortNumber(uint32_t* port);

    // ---- Command funnels (admin queue)
    // True when the transport delivered the command; the status of the completion is kept.
    bool SendNvmeCommand(NvmePassThroughBlock& block, uint32_t dataLength, uint32_t metadataLength, bool admin,
                         bool tolerateLockFailure);
    uint16_t GetLastStatusCode() const { return lastStatusCode_; }
    uint16_t GetLastStatusCodeType() const { return lastStatusCodeType_; }
    uint32_t GetLastCompletionDword0() const { return lastDword0_; }
    // The data bytes the last funnel command got from the drive.
    uint32_t GetLastDataDelivered() const { return lastDataDelivered_; }
    // 0, -1 status not accepted, -2 buffer and length disagree, -3 transport, 128 no memory.
    int SendVendorCommand(void* data, uint32_t length, const NvmeCommandEntry& command);
    int SendAdminCommand(void* data, uint32_t length, const NvmeCommandEntry& command, bool admin);
    // 0 (also for requests not sent), -2 length without buffer, -3 transport, 128 no memory.
    int SendDriverControlCode(void* data, uint32_t length, uint32_t controlCode);

    // ---- Standard admin commands
    bool NvmeIdentify(uint8_t* buffer4096, uint32_t nsid, bool controller);
    int NvmeGetLogPage(void* buffer, uint8_t logId, uint32_t length, uint32_t nsid);
    int NvmeGetLogPageEx(void* buffer, uint8_t logId, uint8_t logSpecific, uint32_t length, uint32_t nsid,
                         uint32_t offsetLow, uint32_t offsetHigh);
    int NvmeFirmwareDownload(const void* data, uint32_t length, uint32_t offset);
    int NvmeFirmwareCommit(uint32_t action, uint32_t slot);
    int NvmeFormat(uint32_t nsid);

protected:
    // Opens the linked device for a group of commands unless it is open: the inbox driver
    // and USB bridge devices by path (lock failure tolerated), the others by their SCSI
    // adapter. True when the device is open; *openedHere tells whether this call opened it.
    bool OpenLinkedDevice(bool* openedHere);
    void CloseLinkedDevice(bool openedHere);
    void ClearIdentifyTexts();
    void KeepDeviceName();
    // Standard commands: send a block built by the caller and map the outcome.
    int SendStandardCommand(NvmePassThroughBlock& block, uint32_t dataLength);

    StorageDevice* device_ = nullptr;
    bool attached_ = false;
    char serial_[kSerialBytes] = {};
    char model_[kModelBytes] = {};
    char firmware_[kFirmwareBytes] = {};
    char deviceName_[kDeviceNameLength] = {};
    uint16_t lastStatusCode_ = 0;
    uint16_t lastStatusCodeType_ = 0;
    uint32_t lastDword0_ = 0;
    uint32_t lastDataDelivered_ = 0;
    // One command at a time on the device, with the completion status it
    // leaves: the finish's driver control on the GUI thread may meet a
    // worker that the cut-off let go still sending to the same drive.
    std::recursive_mutex commandMutex_;

private:
    int SendThroughFunnel(void* data, uint32_t length, const NvmeCommandEntry& command, int lastDword, bool admin);
};

class QV5518 : public NVMeSsdHba {
public:
    static constexpr size_t kChipTagCapacity = flashid::kChipTagBytes;
    static constexpr size_t kAcceptedChipIdCount = 11;
    // Vendor opcode slots.
    enum Slot { kNoDataSlot = 0, kDataOutSlot = 1, kDataInSlot = 2, kNoDataSlot2 = 3, kDataOutSlot2 = 4, kDataInSlot2 = 5 };

    QV5518();

    bool Attach(StorageDevice* device) override;
    virtual bool AttachByChipId(StorageDevice* device);

    const char* GetChipTag() const { return ChipTag; }
    uint32_t GetChipTagLength() const { return ChipTagLength; }
    uint8_t VendorOpcode(int slot) const { return VendorOpcodeTable[slot]; }
    const uint32_t* GetAcceptedChipIds() const { return AcceptedChipIds; }

    // ---- Vendor commands without data (0xC0)
    int VendorResetDrive(bool forceRom);
    int VendorErasePhysicalBlock(uint16_t block, uint8_t a, uint8_t b, uint8_t mode);
    int VendorWriteIndexBlock();
    int VendorProgramProductionFlag();
    int VendorProgramEfuseKey();
    int VendorClearSmart();

    // ---- Data to the drive (0xC1)
    int VendorWriteRam(const void* data, uint32_t length, uint32_t address);
    // Nibble address form.
    bool VendorWritePhysicalPage(const void* data, uint32_t length, const FlashPageAddress& at, uint8_t mode);
    int VendorDownloadEfuseKey(const void* data, uint32_t length);
    int VendorDownload(const void* data, uint32_t length);
    // Packets of `packetSectors` x 512 bytes from sector `startSector`; the last packet is
    // rounded up to whole sectors with zero bytes (nothing is read past `length`).
    int VendorDownloadInPackets(const void* data, uint32_t length, uint32_t packetSectors, uint32_t startSector);
    int VendorDownloadChunk(const void* data, uint32_t length, uint32_t sectorOffset, bool last);
    bool VendorProgramSpiRom(const void* data, uint32_t length);
    int VendorDownloadBootIsp(const void* data, uint32_t length);
    int VendorDownloadIspChunk(const void* data, uint32_t length, uint32_t chunk);
    int VendorWriteMpInfo(const void* data, uint32_t length);
    int VendorLsChange(const void* data, uint32_t length);
    int VendorWritePsid(const void* data, uint32_t length);

    // ---- Data from the drive (0xC2); the buffer receives data only on success
    // A flash-ID block shorter than asked is no flash ID: -4 (short data).
    int VendorReadFlashId(void* buffer, uint32_t length, uint8_t argument);
    // Nibble address form.
    bool VendorReadPhysicalPage(void* buffer, uint32_t length, const FlashPageAddress& at, uint8_t mode);
    // Byte address form (block and page 16 bits each, a to d; e is not carried).
    int VendorReadFlashPage(void* buffer, uint32_t length, const FlashPageAddress& at, uint8_t mode);
    int VendorReadRam(void* buffer, uint32_t length, uint32_t address);
    int VendorReadGlobalEraseCount(void* buffer, uint32_t length);
    int VendorReadMpInfo(void* buffer, uint32_t length);
    int VendorReadDriveInfo(void* buffer, uint32_t length);
    bool VendorReadPretestDebugInfo(void* buffer, uint32_t length);
    int VendorReadPretestReport(void* buffer, uint32_t length);
    int VendorDoPretest(void* buffer, uint32_t length);

    // The command entry of a vendor command (opcode from the slot, Dword 10 = length / 4).
    NvmeCommandEntry BuildVendorCommand(int slot, uint32_t length, uint32_t dw12, uint32_t dw13, uint32_t dw14) const;

protected:
    void SetChipTag(const char* tag);
    // Reads the flash-ID block (2048 bytes) and compares the chip tag at byte 496.
    int ReadFlashIdTag(bool* tagMatches);
    // Links the device and attaches when its flash-ID block carries the chip tag (or, for a
    // bridge tester, when the block cannot be read); a refused device stays linked.
    bool AttachByFlashIdTag(StorageDevice* device);

    uint8_t VendorOpcodeTable[6];
    char ChipTag[kChipTagCapacity + 1] = {};
    uint32_t ChipTagLength = 0;
    uint32_t AcceptedChipIds[kAcceptedChipIdCount];

private:
    int SendVendor(int slot, void* data, uint32_t length, uint32_t dw12, uint32_t dw13, uint32_t dw14);
};

class QV5518RN : public QV5518 {
public:
    QV5518RN();
    bool Attach(StorageDevice* device) override;
};

class QV5520RN : public QV5518RN {
public:
    QV5520RN();
    bool Attach(StorageDevice* device) override;
};

// The chip identifiers (device << 16 | vendor) that AttachByChipId accepts, zero-terminated.
extern const uint32_t kAcceptedChipIdTable[QV5518::kAcceptedChipIdCount];

// The twelve port controller objects, in port-discovery order.
inline constexpr int kPortDeviceCount = 12;
extern QV5520RN PortDevices[kPortDeviceCount];
