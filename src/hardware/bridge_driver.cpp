/*
 * Writes a kernel driver beside the program, runs it as a service and sends it device controls.
 * The usual order is WriteBridgeDriverFile, InstallBridgeDriver, the controls, then
 * RemoveBridgeDriver. The controls all pass through BridgeIoctl, which uses the shared
 * BridgeHandle when it is open and otherwise opens the device for that one call.
 * InstallBridgeDriver also fills BridgeInfo, whose words are then read with bounds checks.
 */
#include "hardware/bridge_driver.h"

#include "hardware/file_helpers.h"
#include "hardware/system_helpers.h"
#include "platform/carried_images.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <QFile>
#include <cstdio>
#include <cstring>

BridgeInfoBlock BridgeInfo = {};
plat::DeviceHandle BridgeHandle = plat::kInvalidDeviceHandle;

namespace {
constexpr uint32_t kStartWaitMs = 1000;

bool ControlWithoutBuffers(uint32_t code) { return BridgeIoctl(code, nullptr, 0, nullptr, 0); }
}  // namespace

uint32_t BridgeWord(const uint8_t* buffer, size_t size, size_t offset) {
    if (!buffer || offset + 4 > size) return 0;
    // Built byte by byte, so neither the alignment of the offset nor the host's byte order
    // matters: 78 56 34 12 reads as 0x12345678.
    return uint32_t(buffer[offset]) | uint32_t(buffer[offset + 1]) << 8 | uint32_t(buffer[offset + 2]) << 16 |
           uint32_t(buffer[offset + 3]) << 24;
}

void BridgeInfoBlock::Clear() { std::memset(bytes, 0, sizeof bytes); }

uint32_t BridgeInfoBlock::Word(int record, size_t offset) const {
    // The offset is checked against one record, not the whole block, so a read cannot slip into
    // the next record. The last word is record 2, offset 596: byte 1796 of 1800.
    if (record < 0 || record >= kRecords || offset + 4 > kRecordBytes) return 0;
    return BridgeWord(bytes, sizeof bytes, kRecordBytes * size_t(record) + offset);
}

QString GetBridgeDriverPath() {
    QString folder = GetProgramFolder();
    while (folder.endsWith('/') || folder.endsWith('\\')) folder.chop(1);
    return QStringLiteral("%1\\%2").arg(folder, QString::fromLatin1(kBridgeDriverFileName));
}

void GetBridgeDriverPath(char* out, size_t size) {
    if (!out || size == 0) return;
    const QByteArray path = plat::To8Bit(GetBridgeDriverPath());
    std::snprintf(out, size, "%s", path.constData());
}

bool WriteBridgeDriverFile(char* out, size_t size) {
    const QString path = GetBridgeDriverPath();
    // The path is handed out before anything is written, so the caller has it even when the
    // function returns false.
    if (out && size) GetBridgeDriverPath(out, size);
    const QString native = plat::NativePath(path);
    if (QFile::exists(native)) QFile::remove(native);
    // A kernel driver must match the system, not the program: a 32-bit program on 64-bit Windows
    // needs the 64-bit image.
    const QByteArray image =
        plat::CarriedImageData(IsWow64() ? plat::CarriedImage::BridgeDriver64 : plat::CarriedImage::BridgeDriver32);
    if (image.isEmpty()) return false;
    return ReplaceFileWithBuffer(path, image.constData(), image.size());
}

bool InstallBridgeDriver(const char* driverPath) {
    // Cleared first, so a failure before the query leaves every identifier and mask reading as 0.
    BridgeInfo.Clear();
    if (!InstallKernelDriverService(driverPath, 1, kBridgeServiceName)) return false;
    StartServiceByName(kBridgeServiceName);  // a service that already runs counts as started
    Delay(kStartWaitMs);
    // Opening the shared handle here lets both controls of TesterQueryInfo run on one handle.
    if (!OpenBridgeDevice()) return false;
    const bool read = TesterQueryInfo(&BridgeInfo, sizeof BridgeInfo);
    CloseBridgeDevice();
    return read;
}

// Being able to open the device serves as the test that the driver is running; if it cannot be
// opened, the service is left alone. The service is deleted only after it was stopped.
void RemoveBridgeDriver() {
    const plat::DeviceHandle h = plat::OpenDevice(kBridgeDeviceName, plat::kAccessReadWrite);
    if (h == plat::kInvalidDeviceHandle) return;
    if (StopServiceByName(kBridgeServiceName)) DeleteDemandService(kBridgeServiceName);
    plat::CloseDevice(h);
}

bool OpenBridgeDevice() {
    if (BridgeHandle == plat::kInvalidDeviceHandle) BridgeHandle = plat::OpenDevice(kBridgeDeviceName, plat::kAccessReadWrite);
    return BridgeHandle != plat::kInvalidDeviceHandle;
}

// Opens are not counted: one close ends the shared handle for everyone who was using it.
void CloseBridgeDevice() {
    if (BridgeHandle != plat::kInvalidDeviceHandle) plat::CloseDevice(BridgeHandle);
    BridgeHandle = plat::kInvalidDeviceHandle;
}

bool BridgeIoctl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength) {
    // Only a handle opened by this call is closed at the end, so a caller can hold the device open
    // over several controls.
    const bool openedHere = BridgeHandle == plat::kInvalidDeviceHandle;
    if (openedHere && !OpenBridgeDevice()) return false;
    bool done = plat::DeviceIoControl(BridgeHandle, code, in, inLength, out, outLength, nullptr);
    if (!done && plat::GetLastError() == plat::err::kIoPending) {
        // The control runs on: wait for its status word to leave the pending state, but
        // not for ever (closing the handle cancels a control that never ends).
        const uint32_t start = plat::clock().TickCount();
        // From here, leaving the pending state counts as completion; only the time limit or a stop
        // request turns the result back to false.
        done = true;
        while (plat::GetOverlappedStatus(BridgeHandle) == plat::kStatusPending) {
            // A cancelled worker stops waiting (its delays no longer pass any time).
            if (plat::clock().TickCount() - start >= kBridgePendingLimitMs || plat::ThreadStopToken().stop_requested()) {
                done = false;
                break;
            }
            Delay(1);
        }
    }
    if (openedHere) CloseBridgeDevice();
    return done;
}

bool BridgeUpdatePci() { return ControlWithoutBuffers(bridgecode::kUpdatePci); }
bool BridgeRequestInfo() { return ControlWithoutBuffers(bridgecode::kRequestInfo); }
bool BridgeRestorePci() { return ControlWithoutBuffers(bridgecode::kRestorePci); }
bool BridgeAfterPowerOn() { return ControlWithoutBuffers(bridgecode::kAfterPowerOn); }
bool BridgeBeforePowerOff() { return ControlWithoutBuffers(bridgecode::kBeforePowerOff); }

// The request must succeed before the read is sent; otherwise the buffer is left untouched.
bool TesterQueryInfo(void* buffer, uint32_t length) {
    if (!BridgeRequestInfo()) return false;
    return BridgeIoctl(bridgecode::kReadInfo, nullptr, 0, buffer, length);
}

// Exactly 8 bytes are asked for, so the rest of a larger buffer keeps its contents.
bool ReadBridgePortStatus(void* out, uint32_t size) {
    if (!out || size < 8) return false;
    return BridgeIoctl(bridgecode::kPortStatus, nullptr, 0, out, 8);
}
