/*
 * Switches the port power of a USB bridge tester with GPIO writes and reads back the port word the
 * bridge reports. Both power directions run through SwitchPower, which holds the calling thread
 * for the pause after a successful command. The NVMeSsdHba methods forward to the free functions
 * with the attached device and return false when there is none.
 */
#include "hardware/usb_tester_power.h"

#include "hardware/nvme_controllers.h"
#include "hardware/usb_bridge_transport.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

#include <cstring>

namespace {

bool SwitchPower(StorageDevice& device, uint16_t value, uint32_t pauseMs) {
    const bool done = UsbTesterGpioWrite(device, usbtesterpower::kPowerSubCommand, value);
    if (done) plat::clock().Sleep(pauseMs ? pauseMs : usbtesterpower::kDefaultPauseMs);
    return done;
}

}  // namespace

bool UsbTesterPowerOff(StorageDevice& device, bool preOff, uint32_t pauseMs) {
    if (preOff) UsbTesterGpioWrite(device, usbtesterpower::kPreOffSubCommand, 0);
    return SwitchPower(device, 0, pauseMs);
}

bool UsbTesterPowerOn(StorageDevice& device, uint32_t pauseMs) { return SwitchPower(device, 1, pauseMs); }

bool ReadUsbTesterPortNumber(StorageDevice& device, uint32_t* port) {
    uint8_t reply[usbtester::kUnitBytes] = {};
    uint32_t word = 0;
    // The query can succeed without a valid reply, so the tag is compared before the number is
    // used. On a failed query or another tag word stays 0, and the result is false.
    if (UsbTesterGpioQuery(device, usbtesterpower::kPortSubCommand, reply) &&
        std::memcmp(reply + usbtester::kReplyPortTag, usbtester::kPortTag, sizeof usbtester::kPortTag) == 0)
        word = plat::LoadLe32(reply + usbtester::kReplyPortNumber);
    if (port) *port = word;
    return word != 0;
}

bool NVMeSsdHba::UsbTesterPowerOff(bool preOff, uint32_t pauseMs) {
    // The leading :: selects the free function; the bare name would find this method instead.
    return device_ && ::UsbTesterPowerOff(*device_, preOff, pauseMs);
}

bool NVMeSsdHba::UsbTesterPowerOn(uint32_t pauseMs) { return device_ && ::UsbTesterPowerOn(*device_, pauseMs); }

bool NVMeSsdHba::ReadUsbTesterPortNumber(uint32_t* port) {
    if (!device_) {
        if (port) *port = 0;
        return false;
    }
    return ::ReadUsbTesterPortNumber(*device_, port);
}
