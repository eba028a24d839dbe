// Stand-in of the sibling controller's library ("QV5518RNDLL.dll"). It works by
// library device index, on the device list of the pretest library's last open.
#include "platform/byte_order.h"
#include "sim/library_standins.h"
#include "sim/standins/standin_export.h"

#include <algorithm>
#include <cstring>

namespace {

using sim::LibraryStandins;

constexpr uint32_t kPortIdControlCode = 0xE0001C00u;
constexpr uint32_t kPortSlots = 12;

LibraryStandins& Lib() { return LibraryStandins::Instance(); }

// Logs the call and applies an injected failure: true with the answer to give.
bool Injected(const char* entry, uint32_t index, int* answer) {
    Lib().RecordCall(entry);
    if (auto f = Lib().MatchFault(entry, int(index))) {
        *answer = f->result ? int(f->result) : -1;
        return true;
    }
    return false;
}

std::shared_ptr<sim::NvmeDrive> PresentDrive(uint32_t index) {
    auto d = Lib().DriveByIndex(int(index));
    return d && d->Present() ? d : nullptr;
}

// A vendor NVMe command: 64-byte submission entry followed by the data area.
int PassThruVendor(uint32_t index, uint8_t* block, uint32_t length) {
    int answer = 0;
    if (Injected("_NVMePassThruVendor", index, &answer)) return answer;
    auto d = PresentDrive(index);
    if (!d || !block || length < 64) return -1;
    const sim::NvmeCommand cmd = sim::NvmeCommand::FromBytes(block);
    const sim::NvmeResult r =
        d->Controller().Execute(sim::NvmeQueue::Admin, cmd, length > 64 ? block + 64 : nullptr, length - 64);
    return r.status.Ok() || (r.status.sct == 7 && r.status.sc == 0xC0) ? 0 : -1;
}

int PassThruVendorIOCTL(uint32_t index, uint8_t* data, uint32_t length, uint32_t controlCode) {
    int answer = 0;
    if (Injected("_NVMePassThruVendorIOCTL", index, &answer)) return answer;
    auto d = PresentDrive(index);
    if (!d || !data || length < 4 || controlCode != kPortIdControlCode) return -1;
    // A drive behind USB is named by its port word, any other by its PCI location word.
    const bool usb = d->Config().stack == sim::DriveStack::UsbBridge;
    plat::StoreLe32(data, usb ? d->Config().usbPortWord : d->Config().locationWord);
    return 0;
}

int SetDeviceTimeOutNVMe(uint32_t index, uint32_t seconds) {
    int answer = 0;
    if (Injected("_SetDeviceTimeOutNVMe", index, &answer)) return answer;
    auto d = PresentDrive(index);
    if (!d) return -1;
    auto state = Lib().StateOf(d);
    state.timeoutSeconds = seconds;
    Lib().UpdateState(d, state);
    return 0;
}

// The simulated drives answer SCSI only through their own faces; nothing here.
int SCSICDBPassThru(uint32_t index, uint8_t* cdb, uint32_t cdbLength, uint8_t* data, uint32_t length,
                    uint32_t dataIn) {
    int answer = 0;
    if (Injected("_SCSICDBPassThru", index, &answer)) return answer;
    (void)cdb;
    (void)cdbLength;
    (void)data;
    (void)length;
    (void)dataIn;
    return -1;
}

// The open stores the handles from slot 0 in device order; the station has port
// slots 0-11 only, so a device beyond them has no slot and is not found (-1).
int GetPhysicalId(uint32_t index) {
    int answer = 0;
    if (Injected("_GetPhysicalId", index, &answer)) return answer;
    const uint32_t count = uint32_t(std::max(Lib().DeviceCount(), 0));
    return index < std::min(count, kPortSlots) ? int(index) : -1;
}

}  // namespace

STANDIN_EXPORT("_NVMePassThruVendor", PassThruVendor)
STANDIN_EXPORT("_NVMePassThruVendorIOCTL", PassThruVendorIOCTL)
STANDIN_EXPORT("_SetDeviceTimeOutNVMe", SetDeviceTimeOutNVMe)
STANDIN_EXPORT("_SCSICDBPassThru", SCSICDBPassThru)
STANDIN_EXPORT("_GetPhysicalId", GetPhysicalId)
