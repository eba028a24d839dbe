#pragma once
// The PCIe bridge driver: the kernel driver of the testers' PLX switch, written
// beside the program from the image the system carries, installed and started
// as the service "Plx8748Drv", and reached through its device "\??\Plx8748Dev"
// with seven device controls. BridgeInfo holds the switch information read when
// the driver starts.
#include "platform/device_io.h"

#include <QString>
#include <cstddef>
#include <cstdint>

inline constexpr const char* kBridgeServiceName = "Plx8748Drv";
inline constexpr const char* kBridgeDeviceName = "\\??\\Plx8748Dev";
inline constexpr const char* kBridgeDriverFileName = "Plx8748Drv.sys";

// The switch identifiers (device << 16 | vendor).
inline constexpr uint32_t kSwitchPlx8748 = 0x874810B5;
inline constexpr uint32_t kSwitchPlx8618 = 0x861810B5;

// Device controls of the bridge driver (type 0x22, buffered, any access, functions 0x601-0x607).
namespace bridgecode {
inline constexpr uint32_t kUpdatePci = 0x221804;
inline constexpr uint32_t kRequestInfo = 0x221808;
inline constexpr uint32_t kRestorePci = 0x22180C;
inline constexpr uint32_t kReadInfo = 0x221810;
inline constexpr uint32_t kAfterPowerOn = 0x221814;
inline constexpr uint32_t kBeforePowerOff = 0x221818;
inline constexpr uint32_t kPortStatus = 0x22181C;
}  // namespace bridgecode

// The driver's information: three switch records of 600 bytes, little-endian.
struct BridgeInfoBlock {
    static constexpr size_t kRecordBytes = 600;
    static constexpr int kRecords = 3;
    static constexpr int kPortRecords = 23;
    static constexpr size_t kSwitchIdOffset = 0;
    static constexpr size_t kSecondMaskOffset = 8;
    static constexpr size_t kPortMaskOffset = 12;
    static constexpr size_t kPortRecordOffset = 28;
    static constexpr size_t kPortRecordBytes = 24;

    uint8_t bytes[kRecordBytes * kRecords];

    // Out-of-range records and ports read as 0.
    uint32_t SwitchId(int record) const { return Word(record, kSwitchIdOffset); }
    uint32_t SecondPortMask(int record) const { return Word(record, kSecondMaskOffset); }
    uint32_t PortMask(int record) const { return Word(record, kPortMaskOffset); }
    uint32_t PortLocation(int record, int port) const {
        if (port < 0 || port >= kPortRecords) return 0;
        return Word(record, kPortRecordOffset + kPortRecordBytes * size_t(port));
    }
    void Clear();

private:
    uint32_t Word(int record, size_t offset) const;
};
static_assert(sizeof(BridgeInfoBlock) == 1800);
static_assert(BridgeInfoBlock::kPortRecordOffset + BridgeInfoBlock::kPortRecordBytes * 23 + 20 ==
              BridgeInfoBlock::kRecordBytes);

// Reads a little-endian word of an information buffer at a byte offset (0 beyond its end).
uint32_t BridgeWord(const uint8_t* buffer, size_t size, size_t offset);

extern BridgeInfoBlock BridgeInfo;
extern plat::DeviceHandle BridgeHandle;

// "<program folder>\Plx8748Drv.sys" (the folder without its trailing separator).
QString GetBridgeDriverPath();
void GetBridgeDriverPath(char* out, size_t size);
// Writes the driver image that fits the system to GetBridgeDriverPath; the path goes to
// out when given. True when written.
bool WriteBridgeDriverFile(char* out = nullptr, size_t size = 0);
bool InstallBridgeDriver(const char* driverPath);
void RemoveBridgeDriver();
bool ReloadBridgeDriver();

bool OpenBridgeDevice();
void CloseBridgeDevice();
// One control; true when it completed (at once, or when its pending state ended). A
// control that stays pending gives up after kBridgePendingLimitMs.
inline constexpr uint32_t kBridgePendingLimitMs = 60000;
bool BridgeIoctl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength);
bool BridgeUpdatePci();
bool BridgeRequestInfo();
bool BridgeRestorePci();
bool BridgeAfterPowerOn();
bool BridgeBeforePowerOff();
// Requests the information and reads it into the buffer; false when either control fails.
bool TesterQueryInfo(void* buffer, uint32_t length);
// The 8-byte port status (two words); false when size is below 8 or the control fails.
bool ReadBridgePortStatus(void* out, uint32_t size);
bool IsBridgePresent();
