/*
 * Finds the power board among the physical drives by its INQUIRY text and switches it on or off.
 * Both jobs go through ScsiPassThroughByHandle, which sends one data-in command on an open handle.
 * ProbeOneSlotPowerBoard has to succeed first, because the power functions reopen the board by the
 * path it stored; no handle is kept between calls.
 */
#include "hardware/one_slot_power_board.h"

#include "platform/debug_output.h"
#include "platform/scsi_cdbs.h"
#include "platform/tester_board_layouts.h"

#include <QString>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kInquiryTimeout = 5;
constexpr uint32_t kPowerTimeout = 30;
constexpr uint32_t kReplyBytes = powerboard::kReplyBytes;

plat::DeviceHandle OpenBoard(const char* path) { return plat::OpenDevice(path, plat::kAccessReadWrite); }

// The record's path as a terminated text (the field holds at most 64 characters).
void RecordPath(const OneSlotPowerBoardRecord& record, char* out65) {
    // A path that fills the field carries no terminator, so the caller's buffer needs one byte
    // more than the field.
    std::memcpy(out65, record.path, sizeof record.path);
    out65[sizeof record.path] = 0;
}

}  // namespace

bool ScsiPassThroughByHandle(plat::DeviceHandle handle, const uint8_t* cdb, uint8_t cdbLength, uint8_t* data,
                             uint32_t dataLength, uint32_t timeoutSeconds) {
    if (handle == plat::kInvalidDeviceHandle) return false;
    // The CDB is limited to 16 bytes, and a command without a data buffer is refused.
    if (!cdb || cdbLength == 0 || cdbLength > 16 || !data || dataLength < 8) return false;
    plat::ScsiPassThroughDirectWithSense request;
    plat::ScsiPassThroughDirect& d = request.sptd;
    d.length = 44;
    d.pathId = 0;
    d.targetId = 0;
    d.lun = 0;
    d.cdbLength = cdbLength;
    d.senseInfoLength = 24;
    d.dataIn = 1;
    d.dataTransferLength = dataLength;
    d.timeOutValue = timeoutSeconds;
    d.dataBuffer = data;
    d.senseInfoOffset = 48;
    std::memcpy(d.cdb, cdb, cdbLength);
    const bool sent = plat::DeviceIoControl(handle, plat::ioctl::kScsiPassThroughDirect, &request, sizeof request,
                                            &request, sizeof request, nullptr);
    // The control call can succeed although the drive rejected the command, so the SCSI status
    // must be 0 too.
    return sent && d.scsiStatus == 0;
}

bool InquiryByHandle(plat::DeviceHandle handle, uint8_t* out36) {
    uint8_t cdb[scsicdb::inquiry::kLength];
    scsicdb::BuildInquiry(cdb, kReplyBytes);
    uint8_t reply[kReplyBytes] = {};
    if (!ScsiPassThroughByHandle(handle, cdb, sizeof cdb, reply, sizeof reply, kInquiryTimeout)) return false;
    // The caller's buffer changes only on success, and a null one turns the call into a plain
    // check that the drive answers.
    if (out36) std::memcpy(out36, reply, sizeof reply);
    return true;
}

bool PowerBoardSwitch(plat::DeviceHandle handle, bool on) {
    using namespace powerboard;
    uint8_t cdb[kCdbLength] = {};
    cdb[0] = kOpcode;
    cdb[kTag] = kTagValue;
    cdb[kPower] = on ? 1 : 0;
    cdb[kMarker] = kMarkerValue;
    cdb[kLengthField] = kLengthValue;
    // The reply is discarded; it is there because ScsiPassThroughByHandle refuses a command
    // without a data buffer.
    uint8_t reply[powerboard::kReplyBytes] = {};
    return ScsiPassThroughByHandle(handle, cdb, sizeof cdb, reply, sizeof reply, kPowerTimeout);
}

bool ProbeOneSlotPowerBoard(int n, OneSlotPowerBoardRecord* record) {
    char path[64];
    std::snprintf(path, sizeof path, "\\\\.\\PhysicalDrive%d", n);
    const plat::DeviceHandle h = OpenBoard(path);
    if (h == plat::kInvalidDeviceHandle) {
        plat::OutputDebugText(QString::asprintf("[Forge] : PhysicalDrive%d, Get handle fail\n", n));
        return false;
    }
    uint8_t inquiry[kReplyBytes] = {};
    bool found = false;
    // The vendor text starts at byte 8 and the product text at byte 16 of the INQUIRY data. A null
    // record makes the probe false even for a matching board.
    if (InquiryByHandle(h, inquiry) && std::memcmp(inquiry + 8, "ZEL", 3) == 0 &&
        std::memcmp(inquiry + 16, "QVPWR871", 8) == 0 && record) {
        record->present = 1;
        std::memset(record->path, 0, sizeof record->path);
        std::memcpy(record->path, path, std::strlen(path));
        found = true;
    }
    plat::CloseDevice(h);
    return found;
}

// Uses the path alone, not record.present, so the record must come from a successful probe.
void DoPowerOnOneSlot871Tester(const OneSlotPowerBoardRecord& record) {
    char path[sizeof record.path + 1];
    RecordPath(record, path);
    const plat::DeviceHandle h = OpenBoard(path);
    if (h == plat::kInvalidDeviceHandle) {
        plat::OutputDebugText(QString::asprintf("[Forge]<DoPowerOnOneSlot871Tester> : %s, Get handle fail\n", path));
        return;
    }
    PowerBoardSwitch(h, true);
    plat::CloseDevice(h);
}

// Same sequence with power off, except that a board that cannot be opened is passed over without
// debugger text.
void DoPowerOffOneSlot871Tester(const OneSlotPowerBoardRecord& record) {
    char path[sizeof record.path + 1];
    RecordPath(record, path);
    const plat::DeviceHandle h = OpenBoard(path);
    if (h == plat::kInvalidDeviceHandle) return;
    PowerBoardSwitch(h, false);
    plat::CloseDevice(h);
}
