#pragma once
// Port discovery and the port map: the drives found are bound to the twelve port
// objects `PortDevices` and mapped onto port numbers 0..11 by one of four rules
// (PCIe tester slots behind the switch, USB bridge tester port words, the fixed
// USB port file "C:\FixUsbPort.set", discovery order). Runs on the GUI thread;
// the map and its masks are the station's ports (StationPorts below).
#include "hardware/nvme_controllers.h"
#include "production/port_map_entry.h"

#include <QString>
#include <atomic>
#include <cstdint>


// Card mode of a USB bridge port whose drive reports no capacity.
inline constexpr uint8_t kCardModeNoCard = 10;

// Clears the start-up state (main window constructor, before the command line
// is read): the configuration record and the automatic start. The station's
// ports (their map, masks and tester marks) are the run panel's and start
// clear with it; the barcode scans and the stored burn-in results are the run
// controller's and start empty with it.
void ResetRunState();

inline constexpr int kLibraryDevicePortTextCount = 24;
inline constexpr int kLibraryDevicePortTextBytes = 20;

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

// The station's ports: the map of port numbers 0..11 onto the port objects,
// the chosen, current and found ports, the tester marks, and the library's
// device identifiers. Owned by the window's run panel (as its run flags),
// handed to the tester power and reached by the run controller through it
// (RunController::Station()); the window, the scans and the run start use
// that one. Built and changed on the GUI thread; the masks and marks are
// atomics, so a look from another thread never sees half a value.
class StationPorts {
public:
    StationPorts() = default;
    StationPorts(const StationPorts&) = delete;
    StationPorts& operator=(const StationPorts&) = delete;

    PortMapEntry PortMap[kPortCount];
    std::atomic<uint32_t> SelectedPortMask{0};
    std::atomic<uint32_t> CurrentPortMask{0};
    std::atomic<uint32_t> FoundPortMask{0};
    // Set when an attached drive is a USB bridge tester port; only ever turns on.
    std::atomic<bool> UsbBridgeMode{false};
    // One-slot tester power boards were found at the first show.
    std::atomic<bool> OneSlotTesterPresent{false};
    // True while BTN_FixPort writes the fixed port file (the file is then ignored).
    std::atomic<bool> FixedPortWritingActive{false};
    // The identifiers of the drives as the pretest libraries list them (USB
    // bridge mode): entry i names library device i ("%08X"); an identifier seen
    // before leaves its entry empty.
    char LibraryDevicePortTexts[kLibraryDevicePortTextCount][kLibraryDevicePortTextBytes] = {};

    // Attaches the station's drives to the port objects (a second path to a
    // drive left out); turns UsbBridgeMode on at a USB bridge tester port.
    int AttachPortDevices();
    // Clears PortMap, attaches, maps, sets the masks and shows the tester type.
    int BuildPortMap(PortMapView* view = nullptr);
    void MapPortsByDiscoveryOrder(int attached);
    void MapPortsByTesterSlot();
    void MapUsbPortsAuto();
    void MapUsbPortsFixed();
    QString TesterTypeText() const;
    // Reads the identifier of each of the library's n devices into
    // LibraryDevicePortTexts (the low 24 bits while the fixed USB port file is in
    // use); 1 when all n were read, 0 at the first that fails.
    int CollectLibraryDevicePortTexts(int n);
    // The library device index of a port's identifier text; -1 when it is not listed.
    int LibraryDeviceIndexOfText(const char* portIdText) const;
    // Ports whose map entry has an attached device.
    int CountPortsWithDevice() const;
    // Writes the fixed USB port file from a map built without it; false when the file
    // cannot be created (the caller then does not rescan).
    bool WriteFixedUsbPortFile(PortMapView* view = nullptr);

private:
    void JoinMask(uint32_t& mask, int p);
    void PublishMask(uint32_t mask);
};
