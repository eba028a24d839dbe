#pragma once
// The automatic flash choice (BTN_AutoSelectFlash) over the port controller
// objects of the program.
#include <cstdint>

#include "config/flash_database.h"

class QV5518;

// A port's controller object as the automatic flash choice reads it.
class ControllerFlashIdSource : public FlashIdSource {
public:
    explicit ControllerFlashIdSource(QV5518& controller) : controller_(controller) {}
    bool DriveReady() override;
    bool ReadFlashIdBlock(uint8_t* block2048) override;
    bool ReadDriveInfoBlock(uint8_t* block1024) override;

private:
    QV5518& controller_;
};

// The message shown when no port holds a drive that answers.
inline constexpr char kNoDriveForFlashSelect[] = "No drive answers! Insert a drive to select its flash automatically.";

// Runs the automatic choice over the twelve port controller objects
// (PortDevices): with autoFlash the ready ports of foundMask from port 0 up
// until one selects a part; otherwise the ports of currentMask, or the first
// ready port when currentMask is 0. Shows kNoDriveForFlashSelect (a warning)
// and returns false when no port's drive answers.
bool AutoSelectFlashOnPorts(bool autoFlash, uint32_t currentMask, FlashPartList& list, uint32_t foundMask = ~0u);
// The same over the given twelve sources (null: no controller object).
bool AutoSelectFlashOnPorts(FlashIdSource* const ports[12], bool autoFlash, uint32_t currentMask, FlashPartList& list,
                            uint32_t foundMask = ~0u);
