/*
 * Runs ATA commands on a drive and hands back data, registers and a yes or no result. A caller
 * sets the flags and task file of a block, and AtaPassThrough adds the remaining fields, moves the
 * data through an aligned buffer and picks the route: the platform's direct request, or
 * AtaPassThrough16 when the device carries the ATA-over-SCSI flag. Both routes leave the returned
 * registers in the block's current task file, so one check of the error bit serves both.
 * AtaIdentifyOverScsi stays outside this path and sends a ready-made CDB.
 */
#include "hardware/ata_pass_through.h"

#include "hardware/nvme_pass_through.h"
#include "platform/byte_order.h"
#include "platform/scsi_cdbs.h"
#include "platform/storage_layouts.h"

#include <nvme/types.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

// Sense bytes of an ATA status return descriptor (descriptor at sense byte 8).
constexpr int kSenseDescriptorCode = 8;
constexpr uint8_t kAtaStatusReturnDescriptor = 9;
constexpr int kSenseError = 11;
constexpr int kSenseSectorCount = 13;
constexpr int kSenseDevice = 20;
constexpr int kSenseStatus = 21;

// A per-call transfer buffer whose start is a multiple of 16.
class AlignedBuffer {
public:
    // The 16 spare bytes leave room to move the start forward. An address ending in 8 moves on by
    // 16 - 8 = 8; one ending in 0 gives 16, which the outer mask turns into 0. A failed allocation
    // throws nothing and leaves Data() null, so callers must test it.
    explicit AlignedBuffer(uint32_t length) : storage_(new (std::nothrow) uint8_t[size_t(length) + 16]) {
        if (storage_) {
            auto p = reinterpret_cast<uintptr_t>(storage_.get());
            data_ = storage_.get() + ((16 - (p & 15)) & 15);
            std::memset(data_, 0, length);
        }
    }
    uint8_t* Data() const { return data_; }

private:
    std::unique_ptr<uint8_t[]> storage_;
    uint8_t* data_ = nullptr;
};

// ATA identify texts are stored as 16-bit words with the first character in the high byte, so "AB"
// arrives as "BA". Each pair is swapped in place; a last odd byte would stay as it is.
void SwapWordBytes(char* text, size_t bytes) {
    for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(text[i], text[i + 1]);
}

}  // namespace

void BuildAtaPassThrough16Cdb(const plat::AtaPassThroughDirect& block, uint8_t cdb[16]) {
    using namespace scsicdb::sat16;
    std::memset(cdb, 0, kLength);
    const uint16_t flags = block.ataFlags;
    const bool dma = flags & ata::kFlagDma;
    const bool lba48 = flags & ata::kFlag48Bit;
    cdb[0] = kOpcode;
    if (flags & ata::kFlagDataIn) {
        cdb[kProtocol] = dma ? 0x15 : 0x08;  // UDMA data-in (with the extend bit), PIO data-in
        cdb[kTransfer] = 0x2E;               // check condition, from the device, length in blocks in the sector count
    } else if (flags & ata::kFlagDataOut) {
        cdb[kProtocol] = dma ? 0x16 : 0x0A;  // UDMA data-out, PIO data-out
        cdb[kTransfer] = 0x26;               // check condition, to the device, length in blocks in the sector count
    } else {
        // The protocol field starts at bit 1 because bit 0 is the extend bit, hence the shift.
        cdb[kProtocol] = kProtocolNonData << 1;
        // Check condition asks for the ATA registers in the sense data even after a command that
        // went well; AtaPassThrough16 reads its status from there.
        cdb[kTransfer] = kCheckCondition;
    }
    // A 48-bit command carries a second, high-order byte for each register, taken from the
    // previous task file. For other commands these CDB bytes keep the zeros of the memset.
    if (lba48) {
        cdb[kProtocol] |= kExtend;
        cdb[kPreviousFeatures] = block.previousTaskFile[ata::kFeatures];
        cdb[kPreviousSectorCount] = block.previousTaskFile[ata::kSectorCount];
        cdb[kPreviousLbaLow] = block.previousTaskFile[ata::kLbaLow];
        cdb[kPreviousLbaMid] = block.previousTaskFile[ata::kLbaMid];
        cdb[kPreviousLbaHigh] = block.previousTaskFile[ata::kLbaHigh];
    }
    cdb[kFeatures] = block.currentTaskFile[ata::kFeatures];
    cdb[kSectorCount] = block.currentTaskFile[ata::kSectorCount];
    cdb[kLbaLow] = block.currentTaskFile[ata::kLbaLow];
    cdb[kLbaMid] = block.currentTaskFile[ata::kLbaMid];
    cdb[kLbaHigh] = block.currentTaskFile[ata::kLbaHigh];
    cdb[kDevice] = block.currentTaskFile[ata::kDevice];
    cdb[kCommand] = block.currentTaskFile[ata::kCommand];
    cdb[kControl] = 0;
}

// The block is both input and output here: the CDB has to be built before the returned registers
// overwrite the task file. The LBA registers are not copied back and keep the values that were
// sent.
bool AtaPassThrough16(StorageDevice& device, plat::AtaPassThroughDirect& block) {
    ScsiRequestBlock r = MakeScsiRequest(uint8_t(device.GetScsiPort()), uint8_t(device.GetScsiTarget()),
                                         uint8_t(device.GetScsiLun()), 16);
    r.dataLength = block.dataTransferLength;
    r.data = static_cast<uint8_t*>(block.dataBuffer);
    if (block.ataFlags & ata::kFlagDataIn)
        r.directionFlags = scsi::kDirIn;
    else if (block.ataFlags & ata::kFlagDataOut)
        r.directionFlags = scsi::kDirOut;
    BuildAtaPassThrough16Cdb(block, r.cdb);
    device.ExecuteScsi(r, true);

    // The registers come back only in an ATA status return descriptor; any
    // other sense layout reports nothing (status 0).
    const bool descriptor = r.sense[kSenseDescriptorCode] == kAtaStatusReturnDescriptor;
    block.currentTaskFile[ata::kError] = descriptor ? r.sense[kSenseError] : 0;
    block.currentTaskFile[ata::kSectorCount] = descriptor ? r.sense[kSenseSectorCount] : 0;
    block.currentTaskFile[ata::kDevice] = descriptor ? r.sense[kSenseDevice] : 0;
    // Status shares index 6 with the command, and error shares index 0 with features, so a caller
    // that reuses the block must set both again before the next command.
    block.currentTaskFile[ata::kStatus] = descriptor ? r.sense[kSenseStatus] : 0;
    // This tells only how the SCSI request ended; AtaPassThrough tests the ATA error bit
    // afterwards.
    return r.requestStatus == scsi::kStatusDone;
}

bool AtaPassThrough(StorageDevice& device, uint8_t* data, uint32_t length, plat::AtaPassThroughDirect& block,
                    bool tolerateLockFailure) {
    const bool dataIn = block.ataFlags & ata::kFlagDataIn;
    const bool dataOut = block.ataFlags & ata::kFlagDataOut;
    // A transfer needs both a buffer and a direction. With length 0 the command goes out without
    // data, and neither is asked for.
    if (length && (!data || (!dataIn && !dataOut))) return false;

    // The scope lives until the function returns, so it spans the command and the copying of its
    // data.
    DeviceCommandScope scope(device, tolerateLockFailure);
    if (!scope.IsOpen()) return false;

    AlignedBuffer buffer(length ? length : 0);
    if (length) {
        if (!buffer.Data()) return false;
        if (dataOut) std::memcpy(buffer.Data(), data, length);
    }
    // These fields are set here for both routes and replace whatever the caller left in them; only
    // the task files and the other flag bits are the caller's to choose.
    block.length = ata::kBlockLength;
    block.ataFlags |= ata::kFlagDriveReady;
    block.timeOutValue = device.GetCommandTimeout();
    block.dataTransferLength = length;
    block.dataBuffer = length ? buffer.Data() : nullptr;

    bool ok;
    if (device.GetFlags() & devflag::kAtaOverScsi) {
        ok = AtaPassThrough16(device, block);
    } else {
        uint32_t returned = 0;
        ok = device.IoControl(plat::ioctl::kAtaPassThroughDirect, &block, sizeof block, &block, sizeof block,
                              &returned);
    }
    // A transport that worked can still carry a command the drive refused. Clearing ok before the
    // copy below keeps the caller's buffer unchanged on such a failure.
    if (ok && (block.currentTaskFile[ata::kStatus] & ata::kStatusError)) ok = false;
    if (ok && dataIn && length) std::memcpy(data, buffer.Data(), length);
    block.dataBuffer = nullptr;  // the per-call buffer ends here
    return ok;
}

bool AtaIdentify(StorageDevice& device, uint8_t* out512) {
    if (!out512) return false;
    plat::AtaPassThroughDirect block;
    block.ataFlags = ata::kFlagDataIn;
    block.currentTaskFile[ata::kSectorCount] = 1;
    block.currentTaskFile[ata::kDevice] = ata::kDeviceLba;
    block.currentTaskFile[ata::kCommand] = ata::kCommandIdentify;
    return AtaPassThrough(device, out512, 512, block, true);
}

// The fixed CDB equals what BuildAtaPassThrough16Cdb makes for a PIO data-in block: sector count 1
// in byte 6, device 0xE0 in byte 13, command 0xEC in byte 14. The data goes straight into out512,
// no DeviceCommandScope is opened, and the result reflects the request status alone, not the ATA
// status register.
bool AtaIdentifyOverScsi(StorageDevice& device, uint8_t* out512) {
    if (!out512) return false;
    std::memset(out512, 0, 512);
    ScsiRequestBlock r = MakeScsiRequest(uint8_t(device.GetScsiPort()), uint8_t(device.GetScsiTarget()),
                                         uint8_t(device.GetScsiLun()), 16);
    const uint8_t cdb[16] = {0x85, 0x08, 0x2E, 0x00, 0x00, 0x00, 0x01, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0xEC, 0x00};
    std::memcpy(r.cdb, cdb, sizeof cdb);
    r.directionFlags = scsi::kDirIn;
    r.dataLength = 512;
    r.data = out512;
    device.ExecuteScsi(r, true);
    return r.requestStatus == scsi::kStatusDone;
}

bool AtaReadSectors(StorageDevice& device, uint32_t lba, uint32_t count, uint8_t* buffer, size_t bufferBytes,
                    bool dma) {
    // The sector count register holds 1 to 255, and 0 for 256 sectors.
    if (!buffer || count == 0 || count > 256 || bufferBytes < size_t(count) * 512) return false;
    plat::AtaPassThroughDirect block;
    block.ataFlags = dma ? uint16_t(ata::kFlagDma | ata::kFlagDataIn) : uint16_t(ata::kFlagNoMultiple | ata::kFlagDataIn);
    // 256 is cut to 0 by the cast, which is the register's own code for 256 sectors.
    block.currentTaskFile[ata::kSectorCount] = uint8_t(count);
    block.currentTaskFile[ata::kLbaLow] = uint8_t(lba);
    block.currentTaskFile[ata::kLbaMid] = uint8_t(lba >> 8);
    block.currentTaskFile[ata::kLbaHigh] = uint8_t(lba >> 16);
    // The top four LBA bits travel in the low half of the device register. LBA 0x0ABCDEF1 gives
    // low 0xF1, mid 0xDE, high 0xBC and device 0xE0 | 0x0A = 0xEA. Higher bits are masked away, so
    // lba must stay below 0x10000000.
    block.currentTaskFile[ata::kDevice] = uint8_t(ata::kDeviceLba | ((lba >> 24) & 0x0F));
    block.currentTaskFile[ata::kCommand] = dma ? ata::kCommandReadDma : ata::kCommandReadSectors;
    return AtaPassThrough(device, buffer, count * 512, block, true);
}

// The texts are cleared before any command, so a failed read does not leave those of an earlier
// one.
void ReadIdentifyTexts(StorageDevice& device) {
    device.ClearIdentifyTexts();
    constexpr uint32_t kNvmeFlags = devflag::kUsbBridgeTester | devflag::kInboxNvme | devflag::kNvmeMiniport;
    // One of these flags settles the choice: a failed NVMe Identify returns at once and does not
    // fall back to the ATA command.
    if (device.GetFlags() & kNvmeFlags) {
        std::unique_ptr<uint8_t[]> id(new (std::nothrow) uint8_t[sizeof(nvme_id_ctrl)]);
        if (!id || !ReadNvmeIdentify(device, id.get(), 0, true)) return;
        const auto ctrl = plat::LoadStruct<nvme_id_ctrl>(id.get());
        // NVMe stores these texts in reading order, so they need no byte swap. They are
        // fixed-width fields without a terminating zero, hence the explicit sizes.
        device.SetIdentifyTexts(ctrl.sn, sizeof ctrl.sn, ctrl.mn, sizeof ctrl.mn, ctrl.fr, sizeof ctrl.fr);
        return;
    }
    using namespace plat::ataid;
    uint8_t id[kBytes] = {};
    if (!AtaIdentify(device, id)) return;
    char serial[kSerialBytes], model[kModelBytes], firmware[kFirmwareBytes];
    std::memcpy(serial, id + kSerial, sizeof serial);
    std::memcpy(model, id + kModel, sizeof model);
    std::memcpy(firmware, id + kFirmware, sizeof firmware);
    SwapWordBytes(serial, sizeof serial);
    SwapWordBytes(model, sizeof model);
    SwapWordBytes(firmware, sizeof firmware);
    device.SetIdentifyTexts(serial, sizeof serial, model, sizeof model, firmware, sizeof firmware);
}
