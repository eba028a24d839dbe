// The controller family's vendor commands (opcodes 0xC0, 0xC1, 0xC2 on the admin queue).
#include "hardware/nvme_controllers.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Sub-operations (Dword 12 bits 7-0).
constexpr uint32_t kReset = 0x01;
constexpr uint32_t kErase = 0x03;
constexpr uint32_t kIndexBlock = 0x04;
constexpr uint32_t kProductionFlag = 0x07;
constexpr uint32_t kProgramEfuse = 0x0C;
constexpr uint32_t kClearSmart = 0x0E;
constexpr uint32_t kWriteRam = 0x80;
constexpr uint32_t kWritePage = 0x83;
constexpr uint32_t kEfuseKey = 0x85;
constexpr uint32_t kDownload = 0x88;
constexpr uint32_t kPacketFlag = 0x80000000u;  // Dword 12: packet download; Dword 13: last packet
constexpr uint32_t kProgramSpi = 0x94;
constexpr uint32_t kBootIsp = 0x95;
constexpr uint32_t kIspChunk = 0x96;
constexpr uint32_t kMpInfo = 0x97;
constexpr uint32_t kPsid = 0xCC;
constexpr uint32_t kFlashId = 0x40;
constexpr uint32_t kReadPage = 0x4E;
constexpr uint32_t kReadRam = 0x52;
constexpr uint32_t kEraseCount = 0x53;
constexpr uint32_t kReadMpInfo = 0x58;
constexpr uint32_t kDriveInfo = 0x87;
constexpr uint32_t kPretest = 0x90;

constexpr uint32_t kSector = 512;

uint32_t WithMode(uint32_t sub, uint8_t mode) { return sub | uint32_t(mode) << 8; }

// The funnel copies data to the drive and never writes into it.
void* Outgoing(const void* data) { return const_cast<void*>(data); }

}  // namespace

uint32_t NibbleAddressDword13(uint32_t block, uint32_t page) { return page << 16 | (block & 0xFFFF); }

uint32_t NibbleAddressDword14(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e) {
    return uint32_t(e) << 24 | uint32_t(b) << 16 | uint32_t(a) << 8 | uint32_t(d & 0xF) << 4 | (c & 0xF);
}

uint32_t ByteAddressDword13(uint16_t w0, uint16_t w1) { return uint32_t(w0) | uint32_t(w1) << 16; }

uint32_t ByteAddressDword14(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
}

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

int QV5518::SendVendor(int slot, void* data, uint32_t length, uint32_t dw12, uint32_t dw13, uint32_t dw14) {
    return SendVendorCommand(data, length, BuildVendorCommand(slot, length, dw12, dw13, dw14));
}

// ------------------------------------------------------------------ no data

int QV5518::VendorResetDrive(bool forceRom) { return SendVendor(kNoDataSlot2, nullptr, 0, kReset, forceRom ? 1 : 0, 0); }

int QV5518::VendorErasePhysicalBlock(uint16_t block, uint8_t a, uint8_t b, uint8_t mode) {
    return SendVendor(kNoDataSlot, nullptr, 0, WithMode(kErase, mode), block, uint32_t(b) << 8 | a);
}

int QV5518::VendorWriteIndexBlock() { return SendVendor(kNoDataSlot, nullptr, 0, kIndexBlock, 0, 0); }
int QV5518::VendorProgramProductionFlag() { return SendVendor(kNoDataSlot, nullptr, 0, kProductionFlag, 0, 0); }
int QV5518::VendorProgramEfuseKey() { return SendVendor(kNoDataSlot, nullptr, 0, kProgramEfuse, 0, 0); }
int QV5518::VendorClearSmart() { return SendVendor(kNoDataSlot, nullptr, 0, kClearSmart, 0, 0); }

// ------------------------------------------------------------------ data to the drive

int QV5518::VendorWriteRam(const void* data, uint32_t length, uint32_t address) {
    return SendVendor(kDataOutSlot, Outgoing(data), length, kWriteRam, address, length / kSector);
}

bool QV5518::VendorWritePhysicalPage(const void* data, uint32_t length, uint32_t block, uint32_t page, uint8_t a,
                                     uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t mode) {
    return SendVendor(kDataOutSlot, Outgoing(data), length, WithMode(kWritePage, mode), NibbleAddressDword13(block, page),
                      NibbleAddressDword14(a, b, c, d, e)) == 0;
}

int QV5518::VendorDownloadEfuseKey(const void* data, uint32_t length) {
    return SendVendor(kDataOutSlot, Outgoing(data), length, kEfuseKey, 0, 0);
}

int QV5518::VendorDownload(const void* data, uint32_t length) {
    return SendVendor(kDataOutSlot2, Outgoing(data), length, kDownload, 0, 0);
}

int QV5518::VendorDownloadInPackets(const void* data, uint32_t length, uint32_t packetSectors, uint32_t startSector) {
    if (length == 0) return nvmeresult::kSuccess;
    if (packetSectors == 0 || !data) return nvmeresult::kBadArguments;
    const uint64_t packetBytes = uint64_t(packetSectors) * kSector;
    if (packetBytes > length) return VendorDownload(data, length);
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t remaining = length;
    uint32_t sent = 0;  // sectors
    while (remaining > 0) {
        const bool last = packetBytes >= remaining;
        const uint64_t offset = uint64_t(sent) * kSector;
        const uint32_t dw13 = (startSector + sent) | (last ? kPacketFlag : 0);
        int result;
        if (last) {
            // The last packet goes in whole sectors; the bytes behind the caller's data are zero.
            const uint32_t rounded = uint32_t((remaining + kSector - 1) / kSector * kSector);
            std::unique_ptr<uint8_t[]> packet(new (std::nothrow) uint8_t[rounded]());
            if (!packet) return nvmeresult::kNoMemory;
            std::memcpy(packet.get(), bytes + offset, size_t(remaining));
            result = SendVendor(kDataOutSlot2, packet.get(), rounded, kPacketFlag | kDownload, dw13, 0);
        } else {
            result = SendVendor(kDataOutSlot2, Outgoing(bytes + offset), uint32_t(packetBytes), kPacketFlag | kDownload,
                                dw13, 0);
        }
        if (result != 0) return result;
        if (last) break;
        remaining -= packetBytes;
        sent += packetSectors;
    }
    return nvmeresult::kSuccess;
}

int QV5518::VendorDownloadChunk(const void* data, uint32_t length, uint32_t sectorOffset, bool last) {
    return SendVendor(kDataOutSlot2, Outgoing(data), length, kPacketFlag | kDownload,
                      sectorOffset | (last ? kPacketFlag : 0), 0);
}

bool QV5518::VendorProgramSpiRom(const void* data, uint32_t length) {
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
    return SendVendor(kDataInSlot2, buffer, length, kFlashId, argument, 0);
}

bool QV5518::VendorReadPhysicalPage(void* buffer, uint32_t length, uint32_t block, uint32_t page, uint8_t a, uint8_t b,
                                    uint8_t c, uint8_t d, uint8_t e, uint8_t mode) {
    return SendVendor(kDataInSlot, buffer, length, WithMode(kReadPage, mode), NibbleAddressDword13(block, page),
                      NibbleAddressDword14(a, b, c, d, e)) == 0;
}

int QV5518::VendorReadFlashPage(void* buffer, uint32_t length, uint16_t w0, uint16_t w1, uint8_t a, uint8_t b,
                                uint8_t c, uint8_t d, uint8_t mode) {
    return SendVendor(kDataInSlot, buffer, length, WithMode(kReadPage, mode), ByteAddressDword13(w0, w1),
                      ByteAddressDword14(a, b, c, d));
}

int QV5518::VendorReadRam(void* buffer, uint32_t length, uint32_t address) {
    return SendVendor(kDataInSlot, buffer, length, kReadRam, address, length / kSector);
}

int QV5518::VendorReadGlobalEraseCount(void* buffer, uint32_t length) {
    return SendVendor(kDataInSlot, buffer, length, kEraseCount, 0, 0);
}

int QV5518::VendorReadMpInfo(void* buffer, uint32_t length) { return SendVendor(kDataInSlot, buffer, length, kReadMpInfo, 0, 0); }

int QV5518::VendorReadDriveInfo(void* buffer, uint32_t length) { return SendVendor(kDataInSlot, buffer, length, kDriveInfo, 0, 0); }

bool QV5518::VendorReadPretestDebugInfo(void* buffer, uint32_t length) {
    return SendVendor(kDataInSlot, buffer, length, kDownload, 0, 0) == 0;
}

int QV5518::VendorReadPretestReport(void* buffer, uint32_t length) {
    return SendVendor(kDataInSlot, buffer, length, kPretest, 0, 0);
}

int QV5518::VendorDoPretest(void* buffer, uint32_t length) { return SendVendor(kDataInSlot, buffer, length, kPretest, 0, 0); }
