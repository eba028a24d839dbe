#pragma once
// Port power of a USB bridge tester: one USB port switched through the bridge's
// GPIO interface, and the port word the bridge reports for its port. The
// controller class offers these for its attached device.
#include "hardware/storage_device.h"
#include "platform/usb_tester_layouts.h"

#include <cstdint>

namespace usbtesterpower {
inline constexpr uint8_t kPowerSubCommand = usbtester::kGpioSlotPower;
inline constexpr uint8_t kPreOffSubCommand = usbtester::kGpioPrePowerOff;
inline constexpr uint8_t kPortSubCommand = usbtester::kGpioBoardInfo;
inline constexpr uint32_t kDefaultPauseMs = 5000;
}  // namespace usbtesterpower

// GPIO power off (sub-command 2, value 0), after the pre-off command (5, value 0,
// result ignored) when preOff is set. After a successful power command the thread
// sleeps the pause (5000 ms for 0). Returns the power command's result.
bool UsbTesterPowerOff(StorageDevice& device, bool preOff, uint32_t pauseMs);
// GPIO power on (sub-command 2, value 1), then the same sleep.
bool UsbTesterPowerOn(StorageDevice& device, uint32_t pauseMs);
// GPIO sub-command 6: the word of reply bytes 12-15 when bytes 8-11 read "PORT", else 0.
// True when the word is nonzero.
bool ReadUsbTesterPortNumber(StorageDevice& device, uint32_t* port);
