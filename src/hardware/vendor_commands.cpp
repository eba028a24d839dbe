// The controller family's vendor commands (opcodes 0xC0, 0xC1, 0xC2 on the admin queue).
#include "hardware/nvme_controllers.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

using namespace vendorop;

constexpr uint32_t kSector = 512;

// The mode goes into bits 8-15 above the sub-command: mode 2 adds 0x0200.
uint32_t WithMode(uint32_t sub, uint8_t mode) { return sub | uint32_t(mode) << 8; }

// The funnel copies data to the drive and never writes into it.
void* Outgoing(const void* data) { return const_cast<void*>(data); }

}  // namespace

// Dword 10 carries the length in dwords, so 4096 bytes become 1024. A length that is not a
// multiple of 4 is rounded down there, while SendVendor still passes on the byte length unchanged.
NvmeCommandEntry QV5518::BuildVendorCommand(int slot, uint32_t length, uint32_t dw12, uint32_t dw13,
                                            uint32_t dw14) const {
    NvmeCommandEntry c;
    c.dw[0] = VendorOpcodeTable[slot];
    c.dw[10] = length / 4;
    c.dw[12] = dw12;
    c.dw[13] = dw13;
    c.dw[14] = dw14;
    return c;
}

// Common path of the wrappers below, which differ in the table slot, the sub-command in dword 12
// and the arguments in dwords 13 and 14. The slot decides the opcode, so it has to fit the
// direction of the data. Result 0 is success, which the wrappers returning bool test for.
int QV5518::SendVendor(int slot, void* data, uint32_t length, uint32_t dw12, uint32_t dw13, uint32_t dw14) {
    return SendVendorCommand(data, length, BuildVendorCommand(slot, length, dw12, dw13, dw14));
}

// ------------------------------------------------------------------ no data

int QV5518::VendorResetDrive(bool forceRom) { return SendVendor(kNoDataSlot2, nullptr, 0, kReset, forceRom ? 1 : 0, 0); }

// Dword 14 holds b in bits 8-15 and a in bits 0-7: a = 1 and b = 2 give 0x0201.
int QV5518::VendorErasePhysicalBlock(uint16_t block, uint8_t a, uint8_t b, uint8_t mode) {
    return SendVendor(kNoDataSlot, nullptr, 0, WithMode(kEraseBlock, mode), block, uint32_t(b) << 8 | a);
}

int QV5518::VendorWriteIndexBlock() { return SendVendor(kNoDataSlot, nullptr, 0, kWriteIndexBlock, 0, 0); }
int QV5518::VendorProgramProductionFlag() { return SendVendor(kNoDataSlot, nullptr, 0, kProductionFlag, 0, 0); }
int QV5518::VendorProgramEfuseKey() { return SendVendor(kNoDataSlot, nullptr, 0, kProgramEfuse, 0, 0); }
int QV5518::VendorClearSmart() { return SendVendor(kNoDataSlot, nullptr, 0, kClearSmart, 0, 0); }

// ------------------------------------------------------------------ data to the drive

int QV5518::VendorWriteRam(const void* data, uint32_t length, uint32_t address) {
    // Dword 14 repeats the length in 512-byte sectors beside the dword count in dword 10: 4096
    // bytes give 8 and 1024. A remainder below a whole sector is not counted in dword 14.
    return SendVendor(kDataOutSlot, Outgoing(data), length, kWriteRam, address, length / kSector);
}

bool QV5518::VendorWritePhysicalPage(const void* data, uint32_t length, const FlashPageAddress& at, uint8_t mode) {
    return SendVendor(kDataOutSlot, Outgoing(data), length, WithMode(kWritePage, mode), at.NibbleDword13(),
                      at.NibbleDword14()) == 0;
}

int QV5518::VendorDownloadEfuseKey(const void* data, uint32_t length) {
    return SendVendor(kDataOutSlot, Outgoing(data), length, kEfuseKey, 0, 0);
}

// Sends the whole image in one command, without the packet flag that the two packet functions
// below add to dword 12.
int QV5518::VendorDownload(const void* data, uint32_t length) {
    return SendVendor(kDataOutSlot2, Outgoing(data), length, kDownload, 0, 0);
}

// Splits an image into packets whose dword 13 holds the start sector, with kPacketFlag added on
// the last. For 2500 bytes, packetSectors 2 and startSector 0, it sends 1024 bytes at sector 0,
// 1024 at sector 2, and the remaining 452 bytes padded to 512 at sector 4.
int QV5518::VendorDownloadInPackets(const void* data, uint32_t length, uint32_t packetSectors, uint32_t startSector) {
    // Checked before the arguments, so an empty image succeeds even with a null pointer or a
    // packet size of 0.
    if (length == 0) return nvmeresult::kSuccess;
    if (packetSectors == 0 || !data) return nvmeresult::kBadArguments;
    // Computed in 64 bits, because a large packetSectors times 512 would wrap in 32 bits and pass
    // the size check below.
    const uint64_t packetBytes = uint64_t(packetSectors) * kSector;
    // An image smaller than one packet goes out as a plain download, without flags or startSector.
    // An image of exactly one packet enters the loop and is sent as a flagged last packet.
    if (packetBytes > length) return VendorDownload(data, length);
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t remaining = length;
    uint32_t sent = 0;  // sectors
    while (remaining > 0) {
        // With >= an exact multiple ends on a full packet rather than an empty one: 2048 bytes in
        // packets of 1024 make two.
        const bool last = packetBytes >= remaining;
        const uint64_t offset = uint64_t(sent) * kSector;
        // Sector number and flag share this dword, so startSector plus the sectors sent must leave
        // the flag's bit clear.
        const uint32_t dw13 = (startSector + sent) | (last ? kPacketFlag : 0);
        int result;
        if (last) {
            // The last packet goes in whole sectors; the bytes behind the caller's data are zero.
            const uint32_t rounded = uint32_t((remaining + kSector - 1) / kSector * kSector);
            // The copy is needed because the rounded length would read past the end of the
            // caller's data. nothrow turns a failed allocation into a result code.
            std::unique_ptr<uint8_t[]> packet(new (std::nothrow) uint8_t[rounded]());
            if (!packet) return nvmeresult::kNoMemory;
            std::memcpy(packet.get(), bytes + offset, size_t(remaining));
            result = SendVendor(kDataOutSlot2, packet.get(), rounded, kPacketFlag | kDownload, dw13, 0);
        } else {
            result = SendVendor(kDataOutSlot2, Outgoing(bytes + offset), uint32_t(packetBytes), kPacketFlag | kDownload,
                                dw13, 0);
        }
        // The first failing packet ends the download; the packets before it have already been sent
        // to the drive.
        if (result != 0) return result;
        if (last) break;
        remaining -= packetBytes;
        sent += packetSectors;
    }
    return nvmeresult::kSuccess;
}

// Sends one packet in the format of VendorDownloadInPackets for callers that split the image
// themselves. They must keep the sector offsets in step and mark the last chunk; the length is
// sent as given, without padding.
int QV5518::VendorDownloadChunk(const void* data, uint32_t length, uint32_t sectorOffset, bool last) {
    return SendVendor(kDataOutSlot2, Outgoing(data), length, kPacketFlag | kDownload,
                      sectorOffset | (last ? kPacketFlag : 0), 0);
}

bool QV5518::VendorProgramSpiRom(const void* data, uint32_t length) {
    // Here dword 13 carries the length in bytes, beside the dword count in dword 10.
    return SendVendor(kDataOutSlot, Outgoing(data), length, kProgramSpi, length, 0) == 0;
}

int QV5518::VendorDownloadBootIsp(const void* data, uint32_t length) {
    return SendVendor(kDataOutSlot, Outgoing(data), length, kBootIsp, 0, 0);
}

int QV5518::VendorDownloadIspChunk(const void* data, uint32_t length, uint32_t chunk) {
    return SendVendor(kDataOutSlot, Outgoing(data), length, kIspChunk, chunk, 0);
}

int QV5518::VendorWriteMpInfo(const void* data, uint32_t length) {
    return SendVendor(kDataOutSlot, Outgoing(data), length, kMpInfo, 0, 0);
}

int QV5518::VendorLsChange(const void* data, uint32_t length) {
    return SendVendor(kDataOutSlot, Outgoing(data), length, kMpInfo, 0, 0);
}

int QV5518::VendorWritePsid(const void* data, uint32_t length) {
    return SendVendor(kDataOutSlot, Outgoing(data), length, kPsid, 0, 0);
}

// ------------------------------------------------------------------ data from the drive

int QV5518::VendorReadFlashId(void* buffer, uint32_t length, uint8_t argument) {
    // Held over the command and the query of its delivered byte count, so that no other holder of
    // this mutex can issue a command in between and change the count.
    std::lock_guard hold(commandMutex_);
    const int result = SendVendor(kDataInSlot2, buffer, length, kFlashId, argument, 0);
    // Whatever the part that came holds, the rest of the block is missing.
    if (result == nvmeresult::kSuccess && GetLastDataDelivered() < length) return nvmeresult::kShortData;
    return result;
}

bool QV5518::VendorReadPhysicalPage(void* buffer, uint32_t length, const FlashPageAddress& at, uint8_t mode) {
    return SendVendor(kDataInSlot, buffer, length, WithMode(kReadPage, mode), at.NibbleDword13(), at.NibbleDword14()) == 0;
}

// Uses the sub-command of VendorReadPhysicalPage, but packs the address in the byte form instead
// of the nibble form and returns the result code instead of a bool.
int QV5518::VendorReadFlashPage(void* buffer, uint32_t length, const FlashPageAddress& at, uint8_t mode) {
    return SendVendor(kDataInSlot, buffer, length, WithMode(kReadPage, mode), at.ByteDword13(), at.ByteDword14());
}

int QV5518::VendorReadRam(void* buffer, uint32_t length, uint32_t address) {
    return SendVendor(kDataInSlot, buffer, length, kReadRam, address, length / kSector);
}

int QV5518::VendorReadGlobalEraseCount(void* buffer, uint32_t length) {
    return SendVendor(kDataInSlot, buffer, length, kEraseCount, 0, 0);
}

int QV5518::VendorReadMpInfo(void* buffer, uint32_t length) { return SendVendor(kDataInSlot, buffer, length, kReadMpInfo, 0, 0); }

int QV5518::VendorReadDriveInfo(void* buffer, uint32_t length) { return SendVendor(kDataInSlot, buffer, length, kDriveInfo, 0, 0); }

// Shares its sub-command with VendorDownload; the data-in slot is what makes it a read.
bool QV5518::VendorReadPretestDebugInfo(void* buffer, uint32_t length) {
    return SendVendor(kDataInSlot, buffer, length, kDownload, 0, 0) == 0;
}

int QV5518::VendorReadPretestReport(void* buffer, uint32_t length) {
    return SendVendor(kDataInSlot, buffer, length, kPretest, 0, 0);
}

int QV5518::VendorDoPretest(void* buffer, uint32_t length) { return SendVendor(kDataInSlot, buffer, length, kPretest, 0, 0); }
