#pragma once
// The PCIe bridge driver: the kernel driver of the testers' PLX switch, written
// beside the program from the image the system carries, installed and started
// as the service "Plx8748Drv", and reached through its device "\??\Plx8748Dev"
// with seven device controls. BridgeInfo holds the switch information read when
// the driver starts.
#include "platform/bridge_layouts.h"
#include "platform/device_io.h"

#include <QString>
#include <cstddef>
#include <cstdint>

inline constexpr const char* kBridgeServiceName = plxbridge::kServiceName;
inline constexpr const char* kBridgeDeviceName = plxbridge::kDevicePath;
inline constexpr const char* kBridgeDriverFileName = "Plx8748Drv.sys";

// The switch identifiers (device << 16 | vendor).
inline constexpr uint32_t kSwitchPlx8748 = plxbridge::kSwitchPlx8748;
inline constexpr uint32_t kSwitchPlx8618 = plxbridge::kSwitchPlx8618;

// Device controls of the bridge driver.
namespace bridgecode = plxbridge::code;

// The driver's information: three switch records of 600 bytes, little-endian.
struct BridgeInfoBlock {
    static constexpr size_t kRecordBytes = plxbridge::info::kRecordBytes;
    static constexpr int kRecords = plxbridge::info::kRecords;
    static constexpr int kPortRecords = plxbridge::info::kPortRecords;
    static constexpr size_t kSwitchIdOffset = plxbridge::info::kSwitchId;
    static constexpr size_t kSecondMaskOffset = plxbridge::info::kSecondPortMask;
    static constexpr size_t kPortMaskOffset = plxbridge::info::kPortMask;
    static constexpr size_t kPortRecordOffset = plxbridge::info::kPortRecord;
    static constexpr size_t kPortRecordBytes = plxbridge::info::kPortRecordBytes;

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
static_assert(sizeof(BridgeInfoBlock) == plxbridge::info::kBytes && plxbridge::info::kBytes == 1800);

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
