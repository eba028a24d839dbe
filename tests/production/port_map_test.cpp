// The port map by its four rules on simulated stations: tester slots behind the
// switch, USB bridge tester port words, the fixed USB port file and discovery order.
#include "config/system_ini.h"
#include "hardware/aspi_lib.h"
#include "hardware/tester_fixture.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "production/port_map.h"
#include "sim/station_file.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// A null device gives an empty string. The buffer holds 21 zeroed bytes and 20 are requested,
// which leaves a terminator behind a full-length serial. On an empty or all-blank text
// find_last_not_of returns npos, npos + 1 wraps to 0, and erase(0) then clears the string.
std::string Serial(const NVMeSsdHba* c) {
    if (!c) return "";
    char s[21] = {};
    c->CopySerialNumber(s, 20);
    std::string out(s);
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

// The serial numbers of the 12 map entries ("" for an empty port).
std::vector<std::string> Serials(const StationPorts& station) {
    std::vector<std::string> out;
    for (const auto& e : station.PortMap) out.push_back(Serial(e.Device));
    return out;
}

// Keeps the texts in the order they arrive: back() is the type shown last, and an empty list
// proves that the map build never called the view.
class RecordingView : public PortMapView {
public:
    void ShowTesterType(const QString& text) override { shown.push_back(text); }
    std::vector<QString> shown;
};

class PortMapTest : public hwtest::TesterStationTest {
protected:
    void SetUp() override {
        TesterStationTest::SetUp();
        Reset();
    }
    // Mirrors SetUp: ports, devices and map are released first, while the base fixture's station
    // is still in place.
    void TearDown() override {
        Reset();
        TesterStationTest::TearDown();
    }
    // The ports detach before the enumerator closes the devices they were attached to. Replacing
    // the whole StationPorts object also drops masks and modes that a previous case left behind.
    void Reset() {
        for (auto& d : PortDevices) d.DetachDevice();
        DeviceEnumerator.CloseAllStorageDevices();
        station = std::make_unique<StationPorts>();  // an empty map, no marks
        SystemIni.UseInboxDriver = 0;
    }
    std::unique_ptr<StationPorts> station = std::make_unique<StationPorts>();
    // A USB bridge tester port on the hub port `hubPort`, reporting `word`.
    void AddUsbPort(const std::shared_ptr<sim::UsbNode>& hub, uint32_t hubPort, int disk, uint32_t word,
                    const std::string& serial) {
        // The bridge's own USB serial differs from the drive's serial by its prefix, so a map
        // entry that reported the bridge instead of the drive behind it would fail the comparison
        // in Serials.
        sim::UsbDiskSpec spec;
        spec.diskNumber = disk;
        spec.usbSerial = "BRT" + serial;
        spec.driveSerial = serial;
        sim::BridgeTesterConfig config;
        config.portNumber = word;
        build.BridgeTester(hub, hubPort, spec, config);
    }
    RecordingView view;
};

TEST_F(PortMapTest, DiscoveryOrderMapsTheDrivesInListOrderAndSkipsTheSystemDrive) {
    // Drives are numbered from 1 while map entries start at 0, so drive 2 is expected in entry 1.
    // Drive 3 is built with 3 << 16 (0x30000), and its entry is expected to carry the port id 3 <<
    // 8 (0x300).
    for (int d = 1; d <= 3; ++d) build.MiniportNvme(d, d + 1, uint32_t(d) << 16, "DRIVE" + std::to_string(d));
    EXPECT_EQ(station->BuildPortMap(&view), 3);
    const std::vector<std::string> expected = {"DRIVE1", "DRIVE2", "DRIVE3", "", "", "", "", "", "", "", "", ""};
    EXPECT_EQ(Serials(*station), expected);
    EXPECT_EQ(station->SelectedPortMask.load(), 0x7u);
    EXPECT_EQ(station->FoundPortMask.load(), 0x7u);
    EXPECT_EQ(station->CurrentPortMask.load(), 0x1u);
    // Discovery order knows no board or slot, and 0xFF in both fields marks that.
    EXPECT_EQ(station->PortMap[0].BoardPosition, 0xFF);
    EXPECT_EQ(station->PortMap[0].TesterSlot, 0xFF);
    EXPECT_EQ(station->PortMap[1].DriveNumber, 2u);
    EXPECT_EQ(station->PortMap[2].PortId, 3u << 8);
    EXPECT_EQ(station->CountPortsWithDevice(), 3);
    // Must be an ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(view.shown.empty());
    EXPECT_EQ(view.shown.back(), QStringLiteral("On Board"));
}

TEST_F(PortMapTest, NoDriveClearsTheMasksAndLeavesTheTesterType) {
    station->SelectedPortMask = 5;
    station->CurrentPortMask = 4;
    station->FoundPortMask = 5;
    EXPECT_EQ(station->BuildPortMap(&view), 0);
    // ORing the three masks checks them together: one stale bit in any of them makes the result
    // nonzero.
    EXPECT_EQ(station->SelectedPortMask.load() | station->CurrentPortMask.load() | station->FoundPortMask.load(), 0u);
    EXPECT_TRUE(view.shown.empty());
}

TEST_F(PortMapTest, APulledDriveLeavesItsPortAndIsFoundAgainWhenReinserted) {
    build.MiniportNvme(1, 2, 1u << 16, "DRIVE1");
    sim::NvmeDrive& second = build.MiniportNvme(2, 3, 2u << 16, "DRIVE2");
    ASSERT_EQ(station->BuildPortMap(), 2);
    // The same StationPorts object is rebuilt without a Reset, so the old entry 1 has to be
    // cleared by BuildPortMap itself. Found bits go from 0x3 to 0x1 and back.
    second.SetPresent(false);
    EXPECT_EQ(station->BuildPortMap(), 1);
    EXPECT_EQ(station->FoundPortMask.load(), 0x1u);
    EXPECT_EQ(station->PortMap[1].Device, nullptr);
    second.SetPresent(true);
    EXPECT_EQ(station->BuildPortMap(), 2);
    EXPECT_EQ(Serial(station->PortMap[1].Device), "DRIVE2");
    EXPECT_EQ(station->FoundPortMask.load(), 0x3u);
}

TEST_F(PortMapTest, TesterSlotsMapThroughTheSlotTableOfEachBoard) {
    // Slots 0, 2, 5 and 7 hold drives. The gaps matter: the map has to keep them rather than pack
    // the drives together, which gives the mask 0x01 + 0x04 + 0x20 + 0x80 = 0xA5.
    AddTester(sim::PcieTesterSpec{sim::kPlx8748Id, 4}, {"QV871", "QV871"}, {0, 2, 5, 7});
    ASSERT_TRUE(TesterInit());
    ASSERT_TRUE(IsBridgePresent());
    EXPECT_EQ(station->BuildPortMap(&view), 4);
    const std::vector<std::string> expected = {"SLOT0", "", "SLOT2", "", "", "SLOT5", "", "SLOT7", "", "", "", ""};
    EXPECT_EQ(Serials(*station), expected);
    const uint8_t switchPorts[4] = {2, 3, 7, 6};
    // Empty ports are checked too, since their position comes from the slot table and not from a
    // drive. Port 5 is position 5 % 4 = 1 on the second board, so its tester slot is
    // switchPorts[1] = 3.
    for (int p = 0; p < 8; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(station->PortMap[p].BoardPosition, p % 4);
        EXPECT_EQ(station->PortMap[p].TesterSlot, switchPorts[p % 4]);
    }
    EXPECT_EQ(station->SelectedPortMask.load(), 0xA5u);
    EXPECT_EQ(station->CurrentPortMask.load(), 0x1u);
    EXPECT_EQ(view.shown.back(), QStringLiteral("ZEL Tester"));
    TesterUninit();
}

// The table turns a slot's place on its board into a switch port, and the order depends on the
// board size. With eight slots the second half runs backwards, so slot 4 gives 7 and slot 7 gives
// 4; with twelve the two numbers are equal.
TEST_F(PortMapTest, SlotTablesFollowTheSlotsPerBoard) {
    struct Case {
        int slotsPerBoard;
        std::vector<int> table;
    } cases[] = {
        {1, {2}},
        {4, {2, 3, 7, 6}},
        {8, {0, 1, 2, 3, 7, 6, 5, 4}},
        {12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slotsPerBoard);
        for (int s = 0; s < c.slotsPerBoard; ++s) EXPECT_EQ(SlotTableEntry(c.slotsPerBoard, s), c.table[size_t(s)]);
    }
    EXPECT_EQ(SlotTableEntry(0, 0), -1);  // a board reporting no slots maps nothing
}

TEST_F(PortMapTest, UsbPositionsFollowBoardsAndPortNumbers) {
    struct Case {
        const char* name;
        // The ids must be listed in ascending order, and positions[i] belongs to sortedIds[i]. In
        // the first case 0x80A50404 ends in port 4 and takes position 3; the next board starts at
        // position 4, so 0x80A60403 takes 4 + 2 = 6. A position of -1 means that the id gets no
        // port.
        std::vector<uint32_t> sortedIds;
        std::vector<int> positions;
    } cases[] = {
        {"two boards of four", {0x80A50401, 0x80A50402, 0x80A50404, 0x80A60401, 0x80A60403}, {0, 1, 3, 4, 6}},
        {"plain word first", {0x00000100, 0x80A50401}, {0, 2}},
        {"plain words in order", {0x100, 0x200, 0x300}, {0, 1, 2}},
        {"port 0 and beyond 12 refused", {0x80A50C00, 0x80A50C0D, 0x80A50C0C}, {-1, -1, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // PlaceUsbPortIds writes one position per id, so the output has to be sized before the
        // call.
        std::vector<int> got(c.sortedIds.size());
        PlaceUsbPortIds(c.sortedIds.data(), int(c.sortedIds.size()), got.data());
        EXPECT_EQ(got, c.positions);
    }
}

TEST_F(PortMapTest, UsbTestersMapByReportedPortWhateverTheDiscoveryOrder) {
    auto hub = build.Hub(root, 1, 0x2109, 0x2817, 8);
    // found in this order: board A6 port 2, board A5 port 4, board A5 port 1, board A6 port 1
    AddUsbPort(hub, 1, 1, 0x80A60402, "B2P2");
    // The drives are added against the order of their port words. A map that followed discovery
    // would therefore put B2P2 first, while the expected map puts it in entry 5.
    AddUsbPort(hub, 2, 2, 0x80A50404, "B1P4");
    AddUsbPort(hub, 3, 3, 0x80A50401, "B1P1");
    AddUsbPort(hub, 4, 4, 0x80A60401, "B2P1");
    EXPECT_EQ(station->BuildPortMap(&view), 4);
    EXPECT_TRUE(station->UsbBridgeMode.load());
    const std::vector<std::string> expected = {"B1P1", "", "", "B1P4", "B2P1", "B2P2", "", "", "", "", "", ""};
    EXPECT_EQ(Serials(*station), expected);
    EXPECT_STREQ(station->PortMap[3].PortIdText, "80A50404");
    // Entries 0, 3, 4 and 5 are filled: 0x01 + 0x08 + 0x10 + 0x20 = 0x39.
    EXPECT_EQ(station->SelectedPortMask.load(), 0x39u);
    EXPECT_EQ(station->CurrentPortMask.load(), 0x1u);
    EXPECT_EQ(view.shown.back(), QStringLiteral("USB Bridge"));

    // A rescan keeps a current port that the operator chose.
    station->CurrentPortMask = 0x20;
    station->BuildPortMap();
    // 0x20 is entry 5, which still holds B2P2 after the rescan. Falling back to the lowest found
    // port would give 0x01 here.
    EXPECT_EQ(station->CurrentPortMask.load(), 0x20u);
}

TEST_F(PortMapTest, FixedPortFileIsWrittenOnceAndThenOrdersThePorts) {
    auto hub = build.Hub(root, 1, 0x2109, 0x2817, 8);
    AddUsbPort(hub, 1, 1, 0x80A50402, "P2");
    AddUsbPort(hub, 2, 2, 0x80A50401, "P1");
    AddUsbPort(hub, 3, 3, 0x80A50403, "P3");
    ASSERT_TRUE(station->WriteFixedUsbPortFile());
    ASSERT_TRUE(station->WriteFixedUsbPortFile());  // the same drives again: nothing added
    // In the file the key's number is the map entry and the value is the port word without its top
    // byte: 0x80A50402 is stored as A50402.
    plat::IniFile file(FixUsbPortFilePath());
    EXPECT_EQ(file.ReadSection("INITIAL").size(), 3);
    // in the order the port objects took the drives
    EXPECT_EQ(file.ReadString("INITIAL", "PORTINDEX0", ""), QStringLiteral("A50402"));
    EXPECT_EQ(file.ReadString("INITIAL", "PORTINDEX1", ""), QStringLiteral("A50401"));
    EXPECT_EQ(file.ReadString("INITIAL", "PORTINDEX2", ""), QStringLiteral("A50403"));

    // The operator moves P1 to port 5 and leaves P3 out of the file.
    ASSERT_TRUE(file.WriteString("INITIAL", "PORTINDEX1", ""));
    // The old keys are blanked rather than removed, so a blank value has to count as no
    // assignment. Blanking PORTINDEX1 also keeps A50401 from being listed twice once it stands
    // under PORTINDEX5.
    ASSERT_TRUE(file.WriteString("INITIAL", "PORTINDEX2", ""));
    ASSERT_TRUE(file.WriteString("INITIAL", "PORTINDEX5", "A50401"));
    // The result still counts three drives although P3 gets no entry. The masks cover the placed
    // drives alone: entries 0 and 5, or 0x01 + 0x20 = 0x21.
    EXPECT_EQ(station->BuildPortMap(), 3);
    const std::vector<std::string> expected = {"P2", "", "", "", "", "P1", "", "", "", "", "", ""};
    EXPECT_EQ(Serials(*station), expected);
    // With the port file in charge the id text has 00 as its top byte, unlike the 80A50404 form
    // seen when the reported words order the map.
    EXPECT_STREQ(station->PortMap[5].PortIdText, "00A50401");
    EXPECT_EQ(station->FoundPortMask.load(), 0x21u);
    EXPECT_EQ(station->SelectedPortMask.load(), 0x21u);
}

// Each rule from a station description: the USB bridge tester station maps by the
// reported port words, the miniport station in discovery order.
TEST_F(PortMapTest, StationDescriptionsGiveTheExpectedMaps) {
    struct Case {
        const char* name;
        const char* text;
        // With default port words drive n lands in entry n - 1, so drives 2, 5 and 12 give 0x002 +
        // 0x010 + 0x800 = 0x812. The miniport case packs drives 1 and 3 into entries 0 and 1
        // instead.
        std::vector<std::string> serials;
        uint32_t mask;
        bool usb;
    } cases[] = {
        {"usb tester, default port words",
         "[Station]\nkind = usb-tester\n[Drive 2]\nserial = U2\n[Drive 5]\nserial = U5\n[Drive 12]\nserial = U12\n",
         {"", "U2", "", "", "U5", "", "", "", "", "", "", "U12"}, 0x812, true},
        {"usb tester, port words given",
         "[Station]\nkind = usb-tester\n[Drive 1]\nserial = A\nport-word = 0x80A60402\n"
         "[Drive 2]\nserial = B\nport-word = 0x80A50401\n",
         {"B", "", "", "", "", "A", "", "", "", "", "", ""}, 0x21, true},
        {"miniport", "[Station]\n[Drive 1]\nserial = M1\n[Drive 3]\nserial = M3\n",
         {"M1", "M3", "", "", "", "", "", "", "", "", "", ""}, 0x3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        std::string error;
        const auto description = sim::ParseStationDescription(c.text, &error);
        // Guards the dereference below and prints the parser's message when the text is refused.
        ASSERT_TRUE(description) << error;
        sim::Station fresh;
        // The fresh station is current until the end of this pass of the loop.
        sim::ScopedStation scope(&fresh);
        sim::BuildStation(*description, fresh);
        station->BuildPortMap();
        EXPECT_EQ(Serials(*station), c.serials);
        EXPECT_EQ(station->FoundPortMask.load(), c.mask);
        EXPECT_EQ(station->UsbBridgeMode.load(), c.usb);
        // Devices opened on the fresh station have to be closed here, before scope and fresh are
        // destroyed at the closing brace.
        Reset();
    }
}

TEST_F(PortMapTest, UsbTesterDescriptionsRefuseWhatTheyCannotHold) {
    // In turn: a drive mode on a USB tester, a board list on a USB tester, a port word on a
    // station of the default kind, and a port word that is no number. A refusal must also leave a
    // message in error.
    for (const char* text : {"[Station]\nkind = usb-tester\n[Drive 1]\nmode = ISP\n",
                             "[Station]\nkind = usb-tester\nboards = QV871\n",
                             "[Station]\n[Drive 1]\nport-word = 0x80A50401\n",
                             "[Station]\nkind = usb-tester\n[Drive 1]\nport-word = zz\n"}) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(sim::ParseStationDescription(text, &error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
