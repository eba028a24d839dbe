#pragma once
// Port discovery and the port map: the drives found are bound to the twelve port
// objects `PortDevices` and mapped onto port numbers 0..11 by one of four rules
// (PCIe tester slots behind the switch, USB bridge tester port words, the fixed
// USB port file "C:\FixUsbPort.set", discovery order). Runs on the GUI thread;
// the masks are atomics because the workers read them.
#include "hardware/nvme_controllers.h"
#include "production/port_map_entry.h"

#include <QString>
#include <atomic>
#include <cstdint>


// Card mode of a USB bridge port whose drive reports no capacity.
inline constexpr uint8_t kCardModeNoCard = 10;

extern PortMapEntry PortMap[kPortCount];
extern std::atomic<uint32_t> SelectedPortMask;
extern std::atomic<uint32_t> CurrentPortMask;
extern std::atomic<uint32_t> FoundPortMask;
// Set when an attached drive is a USB bridge tester port; only ever turns on.
extern std::atomic<bool> UsbBridgeMode;
// One-slot tester power boards were found at the first show.
extern std::atomic<bool> OneSlotTesterPresent;
// True while BTN_FixPort writes the fixed port file (the file is then ignored).
extern std::atomic<bool> FixedPortWritingActive;

// Clears the start-up state (main window constructor, before the command line
// is read): the configuration record, the USB bridge and one-slot tester
// marks, the automatic start. The barcode scans and the stored burn-in
// results are the run controller's and start empty with it.
void ResetRunState();

// The identifiers of the drives as the pretest libraries list them (USB bridge
// mode): entry i names library device i ("%08X"); an identifier seen before
// leaves its entry empty.
inline constexpr int kLibraryDevicePortTextCount = 24;
inline constexpr int kLibraryDevicePortTextBytes = 20;
extern char LibraryDevicePortTexts[kLibraryDevicePortTextCount][kLibraryDevicePortTextBytes];

// What the window shows of a map (the tester type label).
class PortMapView {
public:
    virtual ~PortMapView() = default;
    virtual void ShowTesterType(const QString& text) = 0;
};

// Native path of "C:\FixUsbPort.set": dosdevices/c: in the program folder.
QString FixUsbPortFilePath();
// The slot table entry (switch downstream port) of a board slot; -1 for no slots.
int SlotTableEntry(int slotsPerBoard, int boardSlot);
// The position of each identifier of a sorted USB list (-1: not placed); pure, for tests.
void PlaceUsbPortIds(const uint32_t* sortedIds, int count, int* positions);

uint32_t GetDevicePortId(QV5520RN& device);
int AttachPortDevices();
// Clears PortMap, attaches, maps, sets the masks and shows the tester type.
int BuildPortMap(PortMapView* view = nullptr);
void MapPortsByDiscoveryOrder(int attached);
void MapPortsByTesterSlot();
void MapUsbPortsAuto();
void MapUsbPortsFixed();
QString TesterTypeText();
// Reads the identifier of each of the library's n devices into
// LibraryDevicePortTexts (the low 24 bits while the fixed USB port file is in
// use); 1 when all n were read, 0 at the first that fails.
int CollectLibraryDevicePortTexts(int n);
// The library device index of a port's identifier text; -1 when it is not listed.
int LibraryDeviceIndexOfText(const char* portIdText);
// Ports whose map entry has an attached device.
int CountPortsWithDevice();
// Writes the fixed USB port file from a map built without it; false when the file
// cannot be created (the caller then does not rescan).
bool WriteFixedUsbPortFile(PortMapView* view = nullptr);
