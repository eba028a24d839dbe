#pragma once
// A PCIe tester of the simulated station: a PLX switch whose downstream ports
// hold the slots' drives, its kernel driver (service "Plx8748Drv", device
// "\??\Plx8748Dev", seven controls), and the maker's tester control boards
// (USB devices answering INQUIRY "ZELPCIE"/"TESTER") that switch the slots'
// power and lights and report which slots hold a drive.
//
// Slots are numbered from 0 across the boards (board b holds slots
// b * slotsPerBoard onward); a slot sits behind switch record b at the
// downstream port of the slot table (4 slots: 2, 3, 7, 6; 8 slots: 0, 1, 2, 3,
// 7, 6, 5, 4; the 12-slot PLX 8618 tester: port = slot, record 0, no boards,
// slots always powered). The information block names, per port, the location
// word bus << 8 | device << 3 | function of the drive behind it, taken from the
// drive's own location answer.
//
// Links: 0x221818 takes the downstream links down, 0x221814 brings the links of
// powered slots up. A re-enumeration (or a hardware update of the switch's
// identifier) lists exactly the drives that are alive behind a link that is up.
#include "platform/bridge_layouts.h"
#include "sim/device.h"
#include "sim/faults.h"
#include "sim/slot_power.h"
#include "sim/tree_events.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class Station;
class StationBuilder;
struct UsbNode;

inline constexpr uint32_t kPlx8748Id = plxbridge::kSwitchPlx8748;
inline constexpr uint32_t kPlx8618Id = plxbridge::kSwitchPlx8618;
inline constexpr const char* kBridgeServiceName = plxbridge::kServiceName;
inline constexpr const char* kBridgeDevicePath = plxbridge::kDevicePath;
namespace bridgectl = plxbridge::code;
inline constexpr uint32_t kBridgeInfoBytes = plxbridge::info::kBytes;
inline constexpr uint32_t kHangForever = 0xFFFFFFFFu;  // a pending control that never ends

class PcieTester;

// The firmware of one tester control board (SCSI command 0xF0 on its device).
class TesterBoard {
public:
    struct Command {
        uint8_t action = 0;  // '@' power, 'C' light, 'B' status, 4 model page
        uint8_t code = 0;    // CDB byte 2
        uint8_t flag = 0;    // CDB byte 3
    };
    TesterBoard(PcieTester& owner, int index, NvmeDrive& device, const std::string& model, int slotCount);
    // The board answers its commands on its drive from now on.
    void ListenOnDevice();

    int Index() const { return index_; }
    NvmeDrive& Device() { return device_; }
    std::string Model() const;
    int SlotCount() const { return slots_; }
    // The light of a slot number as the board's commands name it (0 to 8): -1 never set, 0 fail, 1 pass.
    int Light(int slotNumber) const;
    std::vector<Command> Log() const;
    void ClearLog();
    // The status reply comes without its "ZEL" signature.
    void SetStatusSignatureMissing(bool missing);
    // Status bytes 4 and 5 as given instead of the slots' presence (nullopt: the presence).
    void SetStatusBytes(std::optional<std::array<uint8_t, 2>> bytes);

private:
    ScsiResult Handle(const ScsiRequest& r);

    PcieTester& owner_;
    int index_;
    NvmeDrive& device_;
    int slots_;
    mutable std::mutex mutex_;
    std::string model_;
    std::array<int, 9> lights_;
    std::vector<Command> log_;
    bool noSignature_ = false;
    std::optional<std::array<uint8_t, 2>> statusBytes_;
};

struct PcieTesterSpec {
    uint32_t switchId = kPlx8748Id;
    int slotsPerBoard = 4;  // 4 or 8 with control boards, 12 for the PLX 8618 tester
};

class PcieTester : public Device, public TreeParticipant {
public:
    static constexpr int kMaxSlots = 12;

    explicit PcieTester(const PcieTesterSpec& spec);
    // Adds the tester to the station and hooks its driver service.
    static std::shared_ptr<PcieTester> Add(Station& station, const PcieTesterSpec& spec);

    const PcieTesterSpec& Spec() const { return spec_; }

    // ---- Boards: the firmware goes onto the device's SCSI face; boards count in attach order.
    TesterBoard& AttachBoard(NvmeDrive& device, const std::string& model);
    TesterBoard& Board(int index) { return *boards_.at(size_t(index)); }
    int BoardCount() const { return int(boards_.size()); }

    // ---- Slots
    void InsertDrive(int slot, std::shared_ptr<NvmeDrive> drive, const SlotBehaviour& behaviour = {});
    void SetSlotBehaviour(int slot, const SlotBehaviour& behaviour);
    std::shared_ptr<NvmeDrive> SlotDrive(int slot) const;
    bool SlotPowered(int slot) const;
    bool SlotLinkUp(int slot) const;
    int SlotRecord(int slot) const;
    int SlotPort(int slot) const;
    // Power from a board: one slot of the board (0-based), or all of its slots.
    void SetBoardSlotPower(int board, int boardSlot, bool on);
    void SetBoardPower(int board, bool on);
    // Presence bits of a board's slots (bit n = board slot n holds a drive).
    uint32_t BoardPresence(int board) const;

    // ---- Switch and driver
    // Switch identifier per record; by default the switch fills one record per board
    // (at least one) and the 12-slot tester record 0.
    void SetRecordIds(const std::array<uint32_t, 3>& ids);
    std::array<uint8_t, kBridgeInfoBytes> InfoBlock() const;
    uint32_t PortMask(int record) const;      // offset 12: ports whose link is up
    uint32_t PresentMask(int record) const;   // offset 8: ports holding a drive
    bool LinksEnabled() const;
    bool DriverLoaded() const;
    void SetDriverLoaded(bool loaded);
    // Controls and opens: FailRequest(code, error), FailOpen(); Slow(-1, ms).OnCode(code)
    // makes the control pending for ms (kHangForever: it never ends).
    FaultList& Faults() { return faults_; }
    std::vector<uint32_t> Controls() const;  // the codes received, in order
    void ClearControls();
    int Rescans() const;
    int HardwareUpdates() const;

    // Device
    bool Resolve(const std::string& key, int* face) const override;
    uint32_t Open(int face, plat::DeviceHandle handle) override;
    uint32_t IoControl(IoRequest& request) override;
    void Close(int face, plat::DeviceHandle handle) override;
    uint32_t PendingStatus(int face, plat::DeviceHandle handle) override;

    // TreeParticipant
    std::optional<bool> Lists(const NvmeDrive& drive) override;
    void Rescanned() override;
    bool HardwareUpdate(const std::string& hardwareId) override;

private:
    int SlotOf(int board, int boardSlot) const;
    bool LinkUpLocked(int slot) const;
    void RescanLocked();
    uint32_t RecordId(int record) const;

    PcieTesterSpec spec_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<TesterBoard>> boards_;
    std::array<SlotPower, kMaxSlots> slots_;
    bool linksEnabled_ = true;
    bool driverLoaded_ = false;
    bool recordIdsSet_ = false;
    std::array<uint32_t, 3> recordIds_{};
    FaultList faults_;
    std::vector<uint32_t> controls_;
    std::map<plat::DeviceHandle, uint32_t> pendingUntil_;
    std::map<plat::DeviceHandle, bool> hanging_;
    int rescans_ = 0;
    int hardwareUpdates_ = 0;
};

// The 4-slot and 8-slot slot tables (board slot -> switch downstream port).
int SwitchPortOfBoardSlot(int slotsPerBoard, int boardSlot);
// The switch form of a drive's location answer: bus << 8 | device << 3 | function.
inline uint32_t SwitchLocationWord(uint32_t driveLocation) {
    return (driveLocation & 0xFF) | ((driveLocation >> 8) & 0xFF00);
}

// A tester with its control boards as USB devices on the hub's ports 1, 2, ...,
// disk numbers from firstBoardDisk; a board's model "QV870" makes it an 8-slot
// board, any other a 4-slot one. The 12-slot PLX 8618 tester takes no models.
std::shared_ptr<PcieTester> BuildPcieTester(StationBuilder& builder, const std::shared_ptr<UsbNode>& hub,
                                            const PcieTesterSpec& spec, const std::vector<std::string>& boardModels,
                                            int firstBoardDisk);

}  // namespace sim
