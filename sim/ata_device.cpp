/*
 * Answers a small set of ATA commands from namespace 1 of an NvmeDrive and connects two host paths
 * to them. Each Attach function installs a handler on the drive that unpacks its request into an
 * AtaTaskFile, passes it to RunAtaCommand and turns the AtaOutcome into its own kind of reply. The
 * direct path writes the status back into the task file, while the SCSI path reports it as sense
 * data. A command that the disk refuses is therefore a normal outcome with an error status; only a
 * malformed request is rejected before it runs.
 */
#include "sim/ata_device.h"

#include "platform/byte_order.h"
#include "platform/scsi_cdbs.h"
#include "platform/storage_layouts.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sim {
namespace {

using namespace plat;

// The two status values differ in bit 0, the ATA error bit, which the SCSI translation tests to
// tell a failed command.
constexpr uint8_t kStatusReady = 0x50;
constexpr uint8_t kStatusError = 0x51;
constexpr uint8_t kErrorAbort = 0x04;
constexpr uint8_t kErrorIdNotFound = 0x10;

// ATA text holds the two characters of each word swapped: "AB12" in four bytes is stored as
// "BA21". Longer text is cut and shorter text is padded with blanks.
void StoreAtaText(uint8_t* dst, size_t bytes, const std::string& text) {
    std::string padded = text.substr(0, bytes);
    padded.resize(bytes, ' ');
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        dst[i] = uint8_t(padded[i + 1]);
        dst[i + 1] = uint8_t(padded[i]);
    }
}

// transferred stays 0, so the callers copy nothing back to the host after a refusal.
AtaOutcome Abort(uint8_t error = kErrorAbort) {
    AtaOutcome o;
    o.status = kStatusError;
    o.error = error;
    return o;
}

}  // namespace

std::array<uint8_t, 512> BuildAtaIdentify(const std::string& serial, const std::string& model,
                                          const std::string& firmware, uint64_t sectors) {
    std::array<uint8_t, 512> id{};
    // The numeric offsets are bytes, twice the ATA word number: 98 is word 49, 120 is word 60, 166
    // is word 83 and 200 is word 100.
    StoreLe16(&id[0], 0x0040);  // fixed device
    StoreLe16(&id[4], 0xC837);  // specific configuration: its two bytes are complements
    StoreAtaText(&id[plat::ataid::kSerial], plat::ataid::kSerialBytes, serial);
    StoreAtaText(&id[plat::ataid::kFirmware], plat::ataid::kFirmwareBytes, firmware);
    StoreAtaText(&id[plat::ataid::kModel], plat::ataid::kModelBytes, model);
    StoreLe16(&id[98], 0x0300);   // LBA and DMA supported
    // The 28-bit field stops at 0x0FFFFFFF sectors; a larger disk shows its full size only in the
    // 64-bit count at byte 200.
    const uint32_t lba28 = uint32_t(std::min<uint64_t>(sectors, 0x0FFFFFFF));
    StoreLe32(&id[120], lba28);
    StoreLe16(&id[166], 0x0400);  // 48-bit addressing
    StoreLe64(&id[200], sectors);
    return id;
}

// All checks come before data is written, so a refused command leaves the buffer as it was.
AtaOutcome RunAtaCommand(NvmeDrive& drive, const AtaTaskFile& tf, bool dataIn, uint8_t* data, uint32_t length) {
    NvmeController& c = drive.Controller();
    SimNamespace* ns = c.Namespace(1);
    switch (tf.command) {
    case 0xEC: {  // IDENTIFY DEVICE
        if (!dataIn || length < 512 || !data) return Abort();
        // Without namespace 1 the disk still identifies itself, with a capacity of 0 sectors.
        auto id = BuildAtaIdentify(c.Serial(), c.Model(), c.Firmware(), ns ? ns->blockCount : 0);
        std::memcpy(data, id.data(), id.size());
        AtaOutcome o;
        o.transferred = 512;
        return o;
    }
    case 0xC8:    // READ DMA
    case 0x20:    // READ SECTOR(S)
    case 0x25:    // READ DMA EXT
    case 0x24: {  // READ SECTOR(S) EXT
        if (!ns || ns->blockSize != 512 || !dataIn || !data) return Abort();
        const bool ext = tf.command == 0x25 || tf.command == 0x24;
        uint64_t lba = uint64_t(tf.lbaLow) | uint64_t(tf.lbaMid) << 8 | uint64_t(tf.lbaHigh) << 16;
        uint32_t count = tf.sectorCount;
        if (ext) {
            // The previous registers carry bits 24 to 47: lbaLow 0x10 with prevLbaLow 0x01 gives
            // sector 0x01000010.
            lba |= uint64_t(tf.prevLbaLow) << 24 | uint64_t(tf.prevLbaMid) << 32 | uint64_t(tf.prevLbaHigh) << 40;
            count |= uint32_t(tf.prevSectorCount) << 8;
            // A count of 0 asks for the largest transfer, 65536 sectors here and 256 in the 28-bit
            // form.
            if (count == 0) count = 65536;
        } else {
            lba |= uint64_t(tf.device & 0x0F) << 24;
            if (count == 0) count = 256;
        }
        // A read may end exactly at the last sector: with 1000 blocks, 8 sectors from 992 pass and
        // 8 from 993 do not. A 48-bit address plus the count cannot overflow 64 bits.
        if (lba + count > ns->blockCount) return Abort(kErrorIdNotFound);
        if (uint64_t(count) * 512 != length) return Abort();
        ns->Read(lba, count, data);
        AtaOutcome o;
        o.transferred = length;
        return o;
    }
    default:
        return Abort();
    }
}

void AttachAtaPassThrough(NvmeDrive& drive) {
    drive.SetAtaHandler([&drive](AtaPassThroughDirect& a) -> uint32_t {
        if (a.length != 40) return err::kInvalidParameter;
        const bool dataIn = a.ataFlags & 0x02;
        const bool dataOut = a.ataFlags & 0x04;
        // A request without data needs neither a buffer nor a direction; one with data needs both.
        if (a.dataTransferLength && (!a.dataBuffer || (!dataIn && !dataOut))) return err::kInvalidParameter;
        AtaTaskFile tf;
        const uint8_t* cur = a.currentTaskFile;
        tf.features = cur[0];
        tf.sectorCount = cur[1];
        tf.lbaLow = cur[2];
        tf.lbaMid = cur[3];
        tf.lbaHigh = cur[4];
        tf.device = cur[5];
        tf.command = cur[6];
        // Without this flag the previous registers are ignored and stay 0 in the task file.
        if (a.ataFlags & 0x08) {
            tf.lba48 = true;
            const uint8_t* prev = a.previousTaskFile;
            tf.prevFeatures = prev[0];
            tf.prevSectorCount = prev[1];
            tf.prevLbaLow = prev[2];
            tf.prevLbaMid = prev[3];
            tf.prevLbaHigh = prev[4];
        }
        // The command works on a private buffer, and the caller's buffer is written only when
        // something was transferred.
        std::vector<uint8_t> data(a.dataTransferLength);
        if (dataOut && !data.empty()) std::memcpy(data.data(), a.dataBuffer, data.size());
        const AtaOutcome o = RunAtaCommand(drive, tf, dataIn, data.data(), uint32_t(data.size()));
        if (dataIn && o.transferred) std::memcpy(a.dataBuffer, data.data(), o.transferred);
        // The slots have a second meaning on return: index 0 goes in as features and comes back as
        // error, index 6 goes in as command and comes back as status.
        a.currentTaskFile[0] = o.error;
        a.currentTaskFile[6] = o.status;
        return err::kSuccess;
    });
}

void AttachSatTranslation(NvmeDrive& drive) {
    using namespace scsicdb::sat16;
    drive.SetScsiHandler(kOpcode, [&drive](const ScsiRequest& r) {
        // Sense key 5 with code 0x24 means an illegal request with an invalid field in the CDB.
        if (r.cdbLength < kLength) return ScsiResult::Check(5, 0x24);
        const uint8_t* cdb = r.cdb;
        // The protocol sits in bits 1 to 4 of its byte, so 0x08 gives protocol 4.
        const uint8_t protocol = (cdb[kProtocol] >> 1) & 0x0F;
        const bool extend = cdb[kProtocol] & kExtend;
        const bool checkCondition = cdb[kTransfer] & kCheckCondition;
        const bool fromDevice = cdb[kTransfer] & kFromDevice;
        const bool nonData = protocol == kProtocolNonData;
        // A non-data command must have no buffer length; any other needs one, and the direction in
        // the CDB must agree with that of the request.
        if (nonData ? r.length != 0 : (r.length == 0 || fromDevice != r.dataIn)) return ScsiResult::Check(5, 0x24);
        AtaTaskFile tf;
        tf.features = cdb[kFeatures];
        tf.sectorCount = cdb[kSectorCount];
        tf.lbaLow = cdb[kLbaLow];
        tf.lbaMid = cdb[kLbaMid];
        tf.lbaHigh = cdb[kLbaHigh];
        tf.device = cdb[kDevice];
        tf.command = cdb[kCommand];
        if (extend) {
            tf.lba48 = true;
            tf.prevFeatures = cdb[kPreviousFeatures];
            tf.prevSectorCount = cdb[kPreviousSectorCount];
            tf.prevLbaLow = cdb[kPreviousLbaLow];
            tf.prevLbaMid = cdb[kPreviousLbaMid];
            tf.prevLbaHigh = cdb[kPreviousLbaHigh];
        }
        const AtaOutcome o = RunAtaCommand(drive, tf, r.dataIn, r.data, r.length);
        const bool failed = o.status & 0x01;
        // A successful command still ends in check condition when the host asked for the
        // registers, since sense data is the way they travel back.
        if (!checkCondition && !failed) return ScsiResult::Good(o.transferred);
        // Check condition with an ATA status return descriptor.
        ScsiResult res;
        res.status = 2;
        res.transferred = o.transferred;
        // The 22 bytes are an 8-byte header and a 14-byte descriptor. Byte 7 counts what follows
        // the header, 14, and byte 9 what follows the descriptor's first two bytes, 12.
        res.sense.assign(22, 0);
        res.sense[0] = 0x72;
        res.sense[1] = failed ? 0x0B : 0x01;  // aborted command, or recovered error
        res.sense[2] = 0x00;
        res.sense[3] = 0x1D;  // ATA pass-through information available
        res.sense[7] = 14;
        res.sense[8] = 0x09;
        res.sense[9] = 0x0C;
        res.sense[10] = extend ? 1 : 0;
        res.sense[11] = o.error;
        res.sense[13] = tf.sectorCount;
        res.sense[15] = tf.lbaLow;
        res.sense[17] = tf.lbaMid;
        res.sense[19] = tf.lbaHigh;
        res.sense[20] = tf.device;
        res.sense[21] = o.status;
        return res;
    });
}

}  // namespace sim
