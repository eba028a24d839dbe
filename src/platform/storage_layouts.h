#pragma once
// Byte-exact layouts of the pointer-free requests of the device layer, shared
// by the system and the simulated station. All fields little-endian; every
// struct is packed and its size and field offsets are checked below. Buffers
// hold them at the offsets given and are accessed through LoadStruct/StoreStruct.
#include <cstddef>
#include <cstdint>

namespace plat {

#pragma pack(push, 1)

// ---- NVMe miniport pass-through block (SRB_IO_CONTROL header + NVMe entries) ----
struct NvmeMiniportHeader {
    uint32_t headerLength;      // 28
    char signature[8];          // "NvmeMini" or "ZelCtrl "
    uint32_t timeout;           // seconds
    uint32_t controlCode;       // 0xE0002000 for an NVMe command
    uint32_t returnCode;
    uint32_t length;            // bytes behind the header: data + metadata + 125
    uint32_t reserved[6];
    uint32_t command[16];       // submission entry dwords 0..15
    uint32_t completion[4];     // completion entry dwords 0..3
    uint32_t direction;         // 0 none, 1 to the drive, 2 from the drive, 3 both
    uint32_t queueId;           // 0 admin, 1 I/O
    uint32_t dataBufferLength;  // data + metadata
    uint32_t metadataLength;
    uint32_t returnBufferLength;
};

namespace nvmeblock {
inline constexpr uint32_t kHeaderLength = 28;
inline constexpr uint32_t kCommand = 52;
inline constexpr uint32_t kCompletion = 116;
inline constexpr uint32_t kDirection = 132;
inline constexpr uint32_t kData = 152;
// Length field = data + metadata + kLengthOverhead; the whole request is kData + 1 + data + metadata.
inline constexpr uint32_t kLengthOverhead = 125;
inline constexpr uint32_t kMinimumRequest = kData + 1;  // 153
inline constexpr uint32_t kNvmeCommandControlCode = 0xE0002000u;
inline constexpr char kNvmeSignature[9] = "NvmeMini";
inline constexpr char kControlSignature[9] = "ZelCtrl ";
inline constexpr uint32_t kDirectionNone = 0, kDirectionToDevice = 1, kDirectionFromDevice = 2, kDirectionBoth = 3;
}  // namespace nvmeblock

static_assert(sizeof(NvmeMiniportHeader) == 152);
static_assert(offsetof(NvmeMiniportHeader, signature) == 4);
static_assert(offsetof(NvmeMiniportHeader, timeout) == 12);
static_assert(offsetof(NvmeMiniportHeader, controlCode) == 16);
static_assert(offsetof(NvmeMiniportHeader, returnCode) == 20);
static_assert(offsetof(NvmeMiniportHeader, length) == 24);
static_assert(offsetof(NvmeMiniportHeader, command) == nvmeblock::kCommand);
static_assert(offsetof(NvmeMiniportHeader, completion) == nvmeblock::kCompletion);
static_assert(offsetof(NvmeMiniportHeader, direction) == nvmeblock::kDirection);
static_assert(offsetof(NvmeMiniportHeader, queueId) == 136);
static_assert(offsetof(NvmeMiniportHeader, dataBufferLength) == 140);
static_assert(offsetof(NvmeMiniportHeader, metadataLength) == 144);
static_assert(offsetof(NvmeMiniportHeader, returnBufferLength) == 148);

// ---- Storage protocol command (inbox NVMe driver, vendor commands) ----
struct StorageProtocolCommandHeader {
    uint32_t version;                       // 1
    uint32_t length;                        // 84
    uint32_t protocolType;                  // 3 NVMe
    uint32_t flags;                         // 0x80000000 adapter request
    uint32_t returnStatus;                  // 1 success, 2 error (written by the driver)
    uint32_t errorCode;
    uint32_t commandLength;                 // 64
    uint32_t errorInfoLength;               // 64
    uint32_t dataToDeviceTransferLength;
    uint32_t dataFromDeviceTransferLength;
    uint32_t timeOutValue;
    uint32_t errorInfoOffset;               // 144
    uint32_t dataToDeviceBufferOffset;      // 208
    uint32_t dataFromDeviceBufferOffset;    // 208
    uint32_t commandSpecific;               // 1 admin, 2 I/O
    uint32_t reserved0;
    uint32_t fixedProtocolReturnData;
    uint32_t reserved1[3];
};
static_assert(sizeof(StorageProtocolCommandHeader) == 80);
static_assert(offsetof(StorageProtocolCommandHeader, protocolType) == 8);
static_assert(offsetof(StorageProtocolCommandHeader, returnStatus) == 16);
static_assert(offsetof(StorageProtocolCommandHeader, commandLength) == 24);
static_assert(offsetof(StorageProtocolCommandHeader, dataToDeviceTransferLength) == 32);
static_assert(offsetof(StorageProtocolCommandHeader, timeOutValue) == 40);
static_assert(offsetof(StorageProtocolCommandHeader, errorInfoOffset) == 44);
static_assert(offsetof(StorageProtocolCommandHeader, dataFromDeviceBufferOffset) == 52);
static_assert(offsetof(StorageProtocolCommandHeader, commandSpecific) == 56);
static_assert(offsetof(StorageProtocolCommandHeader, fixedProtocolReturnData) == 64);

namespace protocolcmd {
inline constexpr uint32_t kVersion = 1;
inline constexpr uint32_t kStructLength = 84;
inline constexpr uint32_t kProtocolNvme = 3;
inline constexpr uint32_t kFlagAdapterRequest = 0x80000000u;
inline constexpr uint32_t kCommand = 80;
inline constexpr uint32_t kCommandLength = 64;
inline constexpr uint32_t kErrorInfo = 144;
inline constexpr uint32_t kErrorInfoLength = 64;
inline constexpr uint32_t kData = 208;
inline constexpr uint32_t kOverhead = 212;  // buffer = data length + 212
inline constexpr uint32_t kCommandSpecificAdmin = 1;
inline constexpr uint32_t kCommandSpecificIo = 2;
inline constexpr uint32_t kStatusSuccess = 1;
inline constexpr uint32_t kStatusError = 2;
}  // namespace protocolcmd

// ---- Property query with protocol-specific data (Identify, Get Log Page) ----
// The query is PropertyId, QueryType and the protocol-specific data; the answer
// descriptor is Version, Size and the same protocol-specific data. Data at 48.
struct StorageProtocolSpecificData {
    uint32_t protocolType;                  // 3 NVMe
    uint32_t dataType;                      // 1 Identify, 2 log page
    uint32_t protocolDataRequestValue;
    uint32_t protocolDataRequestSubValue;
    uint32_t protocolDataOffset;            // 40, from the start of this struct
    uint32_t protocolDataLength;
    uint32_t fixedProtocolReturnData;
    uint32_t protocolDataRequestSubValue2;
    uint32_t protocolDataRequestSubValue3;
    uint32_t protocolDataRequestSubValue4;
};
static_assert(sizeof(StorageProtocolSpecificData) == 40);
static_assert(offsetof(StorageProtocolSpecificData, protocolDataOffset) == 16);
static_assert(offsetof(StorageProtocolSpecificData, protocolDataLength) == 20);

struct StorageProtocolQuery {
    uint32_t propertyId;  // 49 adapter, 50 device protocol-specific property
    uint32_t queryType;   // 0 standard query
    StorageProtocolSpecificData specific;
};
static_assert(sizeof(StorageProtocolQuery) == 48);
static_assert(offsetof(StorageProtocolQuery, specific) == 8);

struct StorageProtocolDataDescriptor {
    uint32_t version;
    uint32_t size;
    StorageProtocolSpecificData specific;
};
static_assert(sizeof(StorageProtocolDataDescriptor) == 48);

namespace propquery {
inline constexpr uint32_t kStorageDeviceProperty = 0;
inline constexpr uint32_t kAdapterProtocolSpecific = 49;
inline constexpr uint32_t kDeviceProtocolSpecific = 50;
inline constexpr uint32_t kStandardQuery = 0;
inline constexpr uint32_t kDataTypeIdentify = 1;
inline constexpr uint32_t kDataTypeLogPage = 2;
inline constexpr uint32_t kProtocolDataOffset = 40;
inline constexpr uint32_t kData = 48;
inline constexpr uint32_t kOverhead = 52;  // buffer = data length + 52
}  // namespace propquery

// ---- Storage firmware controls ----
struct StorageHwFirmwareActivate {
    uint32_t version;  // 16
    uint32_t size;     // 16
    uint32_t flags;    // 1 controller request
    uint8_t slot;      // 1
    uint8_t reserved0[3];
};
static_assert(sizeof(StorageHwFirmwareActivate) == 16);
static_assert(offsetof(StorageHwFirmwareActivate, slot) == 12);

struct StorageHwFirmwareInfoQuery {
    uint32_t version;  // 16
    uint32_t size;     // 16
    uint32_t flags;    // 1 controller request
    uint32_t reserved;
};
static_assert(sizeof(StorageHwFirmwareInfoQuery) == 16);

struct StorageHwFirmwareInfoHeader {
    uint32_t version;
    uint32_t size;
    uint8_t supportUpgrade;  // bit 0
    uint8_t slotCount;
    uint8_t activeSlot;
    uint8_t pendingActivateSlot;
    uint8_t firmwareShared;
    uint8_t reserved[3];
    uint32_t imagePayloadAlignment;
    uint32_t imagePayloadMaxSize;
};
static_assert(sizeof(StorageHwFirmwareInfoHeader) == 24);
static_assert(offsetof(StorageHwFirmwareInfoHeader, slotCount) == 9);

struct StorageHwFirmwareSlotInfo {
    uint32_t version;
    uint32_t size;
    uint8_t slotNumber;
    uint8_t readOnly;  // bit 0
    uint8_t reserved0[6];
    uint8_t revision[16];
};
static_assert(sizeof(StorageHwFirmwareSlotInfo) == 32);

struct StorageHwFirmwareDownloadHeader {
    uint32_t version;     // 40
    uint32_t size;        // data length + 40
    uint32_t flags;       // 1 controller request
    uint8_t slot;         // 1
    uint8_t reserved[3];
    uint64_t offset;      // byte offset in the image
    uint64_t bufferSize;  // data length
};
static_assert(sizeof(StorageHwFirmwareDownloadHeader) == 32);
static_assert(offsetof(StorageHwFirmwareDownloadHeader, offset) == 16);
static_assert(offsetof(StorageHwFirmwareDownloadHeader, bufferSize) == 24);

namespace firmware {
inline constexpr uint32_t kActivateVersion = 16;
inline constexpr uint32_t kInfoQueryVersion = 16;
inline constexpr uint32_t kDownloadVersion = 40;
inline constexpr uint32_t kDownloadOverhead = 40;  // buffer = data length + 40
inline constexpr uint32_t kDownloadData = 32;
inline constexpr uint32_t kFlagController = 1;
inline constexpr uint32_t kInfoAnswerLength = 248;  // header + 7 slots
}  // namespace firmware

// ---- Small answers used by the enumeration ----
struct ScsiAddress {
    uint32_t length;  // 8
    uint8_t portNumber;
    uint8_t pathId;
    uint8_t targetId;
    uint8_t lun;
};
static_assert(sizeof(ScsiAddress) == 8);

struct StorageDeviceNumber {
    uint32_t deviceType;
    uint32_t deviceNumber;
    uint32_t partitionNumber;
};
static_assert(sizeof(StorageDeviceNumber) == 12);

struct VolumeDiskExtents {
    uint32_t numberOfDiskExtents;
    uint32_t pad;
    uint32_t diskNumber;
    uint32_t pad2;
    uint64_t startingOffset;
    uint64_t extentLength;
};
static_assert(sizeof(VolumeDiskExtents) == 32);
static_assert(offsetof(VolumeDiskExtents, diskNumber) == 8);

struct StorageDeviceDescriptorHeader {
    uint32_t version;
    uint32_t size;
    uint8_t deviceType;
    uint8_t deviceTypeModifier;
    uint8_t removableMedia;
    uint8_t commandQueueing;
    uint32_t vendorIdOffset;
    uint32_t productIdOffset;
    uint32_t productRevisionOffset;
    uint32_t serialNumberOffset;
    uint32_t busType;
    uint32_t rawPropertiesLength;
};
static_assert(sizeof(StorageDeviceDescriptorHeader) == 36);
static_assert(offsetof(StorageDeviceDescriptorHeader, busType) == 28);

namespace bustype {
inline constexpr uint32_t kAtapi = 3;
inline constexpr uint32_t kUsb = 7;
inline constexpr uint32_t kRaid = 8;
inline constexpr uint32_t kSata = 11;
inline constexpr uint32_t kNvme = 17;
}  // namespace bustype

#pragma pack(pop)

// ---- ATA IDENTIFY DEVICE data (512 bytes): the texts, each with the bytes of every
// 16-bit word swapped.
namespace ataid {
inline constexpr uint32_t kBytes = 512;
inline constexpr uint32_t kSerial = 20;
inline constexpr uint32_t kSerialBytes = 20;
inline constexpr uint32_t kFirmware = 46;
inline constexpr uint32_t kFirmwareBytes = 8;
inline constexpr uint32_t kModel = 54;
inline constexpr uint32_t kModelBytes = 40;
}  // namespace ataid

}  // namespace plat
