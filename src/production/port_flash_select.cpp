/*
 * Finds out which ports have a drive that answers and hands them to AutoSelectFlash, which reads
 * them through the FlashIdSource interface. ControllerFlashIdSource adapts a port controller to
 * that interface.
 */
#include "production/port_flash_select.h"

#include <array>
#include <memory>

#include "hardware/drive_layouts.h"
#include "hardware/msg_box.h"
#include "hardware/nvme_controllers.h"

// The capacity is asked for only when a device is attached; a drive reporting zero blocks does not
// count as ready.
bool ControllerFlashIdSource::DriveReady() { return controller_.IsDeviceAttached() && controller_.GetLbaCount() > 0; }

bool ControllerFlashIdSource::ReadFlashIdBlock(uint8_t* block2048) {
    return controller_.VendorReadFlashId(block2048, flashid::kReadBytes, 0) == 0;
}

bool ControllerFlashIdSource::ReadDriveInfoBlock(uint8_t* block1024) {
    return controller_.VendorReadDriveInfo(block1024, 1024) == 0;
}

bool AutoSelectFlashOnPorts(FlashIdSource* const ports[12], bool autoFlash, uint32_t currentMask, FlashPartList& list,
                            uint32_t foundMask) {
    uint32_t readyMask = 0;
    for (int p = 0; p < 12; ++p)
        if (ports[p] && ports[p]->DriveReady()) readyMask |= 1u << p;
    if (readyMask == 0) {
        ShowWarning(QLatin1String(kNoDriveForFlashSelect));
        return false;
    }
    // Isolates the lowest set bit: a readyMask of binary 10100 gives 00100, which is port 2.
    if (!autoFlash && currentMask == 0) currentMask = readyMask & (~readyMask + 1u);  // the first ready port
    AutoSelectFlash(ports, readyMask & foundMask, currentMask, autoFlash != 0, list);
    // True means that some drive answered, not that a flash part was selected.
    return true;
}

bool AutoSelectFlashOnPorts(bool autoFlash, uint32_t currentMask, FlashPartList& list, uint32_t foundMask) {
    // Owns the adapters until the call below returns; ports holds only plain pointers to them, and
    // stays null beyond kPortDeviceCount.
    std::array<std::unique_ptr<ControllerFlashIdSource>, 12> sources;
    FlashIdSource* ports[12] = {};
    for (int p = 0; p < 12 && p < kPortDeviceCount; ++p) {
        sources[p] = std::make_unique<ControllerFlashIdSource>(PortDevices[p]);
        ports[p] = sources[p].get();
    }
    return AutoSelectFlashOnPorts(ports, autoFlash, currentMask, list, foundMask);
}
