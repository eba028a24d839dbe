/*
 * Builds simulated USB trees, has ScanUsbTree walk them into a flat node table, and checks how
 * MatchUsbNode uses that table to complete a drive's location record. The scan starts the table
 * afresh and records hubs and devices in depth-first order; the match then compares vendor,
 * product, serial text and port, and copies hub data from the node it finds. A scan therefore has
 * to come before a match. The vendor and product check for tester hubs is tested on its own.
 */
#include "hardware/usb_location_record.h"
#include "hardware/usb_tree.h"
#include "station_fixture.h"

#include <cstring>
#include <string>

namespace {

TEST(TesterHubTable, VendorAndMaskedProduct) {
    // Which product bits are ignored depends on the vendor: 0x05E3 accepts 0x0610 and 0x0618 but
    // not 0x1610, whereas 0x2109 accepts both 0x0817 and 0x2817. An accepted product under another
    // vendor, as in the last row, does not count.
    struct Case {
        uint16_t vid, pid;
        bool tester;
    } cases[] = {
        {0x05E3, 0x0610, true},  {0x05E3, 0x0618, true},  {0x05E3, 0x0620, false}, {0x05E3, 0x1610, false},
        {0x2109, 0x0817, true},  {0x2109, 0x2817, true},  {0x2109, 0x0818, false}, {0x174C, 0x3074, true},
        {0x174C, 0x0074, true},  {0x174C, 0x0075, false}, {0x1E4E, 0x0610, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsTesterHub(c.vid, c.pid), c.tester) << std::hex << c.vid << " " << c.pid;
}

class UsbTreeTest : public hwtest::StationTest {
protected:
    UsbNodeTable table;

    // Points into the table, so the result is stale after the next scan; null when no node has
    // that serial.
    const UsbNodeRecord* NodeWithSerial(const std::string& serial) const {
        for (uint32_t i = 0; i < table.nodeCount; ++i)
            if (serial == table.nodes[i].serialText) return &table.nodes[i];
        return nullptr;
    }
    // The record starts zeroed, and a serial as long as its field or longer is cut to the field
    // and has no terminator.
    static UsbLocationRecord Record(const char* vid, const char* pid, const char* serial, uint32_t port) {
        UsbLocationRecord r{};
        std::strncpy(r.vid, vid, sizeof r.vid);
        std::strncpy(r.pid, pid, sizeof r.pid);
        std::memcpy(r.usbSerial, serial, std::min(std::strlen(serial), sizeof r.usbSerial));
        r.portNumber = port;
        return r;
    }
};

TEST_F(UsbTreeTest, WalkOrderTesterHubIndexesAndFlags) {
    // HCD0: a VIA tester hub with two devices and an ordinary hub below it; an ordinary hub.
    // HCD2 (HCD1 missing): a Genesys tester hub.
    auto root0 = build.UsbController(0, 3);
    auto tester1 = build.Hub(root0, 1, 0x2109, 0x2817, 4);
    tester1->Attach(1, sim::MakeUsbDevice(0x1E4E, 0x0301, "T1P1"));
    tester1->Attach(3, sim::MakeUsbDevice(0x1E4E, 0x0301, "T1P3"));
    auto inner = build.Hub(tester1, 4, 0x05E3, 0x0620, 2);
    inner->Attach(2, sim::MakeUsbDevice(0x1E4E, 0x0301, "INNER"));
    auto plain = build.Hub(root0, 3, 0x0BDA, 0x5411, 2);
    plain->Attach(1, sim::MakeUsbDevice(0x0781, 0x5581, "STICK"));
    // A gap in the numbering does not end the walk, unlike a controller that fails to answer.
    auto root2 = build.UsbController(2, 2);
    auto tester2 = build.Hub(root2, 2, 0x05E3, 0x0618, 7);
    tester2->Attach(7, sim::MakeUsbDevice(0x1E4E, 0x0301, "T2P7"));

    ScanUsbTree(table);
    // Four hubs and five devices make the nine nodes; the hubs 2109:2817 and 05E3:0618 are the two
    // testers.
    EXPECT_EQ(table.testerHubCount, 2u);
    EXPECT_EQ(table.hubCount, 4u);  // root hubs are not counted
    EXPECT_EQ(table.nodeCount, 9u);  // hubs are recorded like any device

    struct Expect {
        const char* serial;
        uint8_t flag;
        uint32_t index, ports, port;
    } expected[] = {
        {"T1P1", 1, 1, 4, 1}, {"T1P3", 1, 1, 4, 3}, {"INNER", 0, 0, 2, 2}, {"STICK", 0, 0, 2, 1}, {"T2P7", 1, 2, 7, 7},
    };
    // Flag, index and port count come from the hub directly above: INNER sits under a plain hub
    // inside a tester hub and gets 0. Tester indexes count from 1 in walk order, with 0 for no
    // tester.
    for (const auto& e : expected) {
        const UsbNodeRecord* n = NodeWithSerial(e.serial);
        ASSERT_NE(n, nullptr) << e.serial;
        EXPECT_EQ(n->testerHubFlag, e.flag) << e.serial;
        EXPECT_EQ(n->testerHubIndex, e.index) << e.serial;
        EXPECT_EQ(n->hubPortCount, e.ports) << e.serial;
        EXPECT_EQ(n->portNumber, e.port) << e.serial;
    }
    // Depth first: the tester hub, its devices, the hub below it and its device, then the next root port.
    EXPECT_STREQ(table.nodes[0].vidText, "2109");
    EXPECT_STREQ(table.nodes[0].pidText, "2817");
    EXPECT_STREQ(table.nodes[1].serialText, "T1P1");
    EXPECT_STREQ(table.nodes[4].serialText, "INNER");
    // Hub numbers go by walk order: the inner hub is met second, before the plain hub on root port
    // 3.
    EXPECT_EQ(table.nodes[4].hubNumber, 2u);
    EXPECT_EQ(table.nodes[1].hubNumber, 1u);
    EXPECT_TRUE(Balanced());
}

TEST_F(UsbTreeTest, SerialStringsAreBoundedAndFailuresLeaveThemEmpty) {
    auto root = build.UsbController(0, 3);
    const std::string longSerial = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij";  // 46 characters
    root->Attach(1, sim::MakeUsbDevice(0x1E4E, 0x0301, longSerial));
    auto mute = root->Attach(2, sim::MakeUsbDevice(0x1E4E, 0x0302, "HIDDEN"));
    // The device names a serial string but fails to deliver it; it still gets a node, with an
    // empty text.
    mute->stringsFail = true;
    root->Attach(3, sim::MakeUsbDevice(0x1E4E, 0x0303, ""));  // names no serial string

    ScanUsbTree(table);
    ASSERT_EQ(table.nodeCount, 3u);
    EXPECT_EQ(std::string(table.nodes[0].serialText), longSerial.substr(0, 31));
    EXPECT_STREQ(table.nodes[1].serialText, "");
    EXPECT_STREQ(table.nodes[2].serialText, "");

    // A drive's serial, cut at its 30-character field, still matches the cut node text.
    UsbLocationRecord r = Record("1E4E", "0301", longSerial.c_str(), 1);
    // The record holds 30 characters and the node 31, so the match has to compare the shorter
    // length.
    EXPECT_TRUE(MatchUsbNode(table, r));
    // A node without a serial text matches any serial; the port decides.
    UsbLocationRecord any = Record("1E4E", "0303", "WHATEVER", 3);
    EXPECT_TRUE(MatchUsbNode(table, any));
    // Port 2 does hold a node with an empty serial, but its product is 0302, so product and port
    // must fit the same node.
    UsbLocationRecord wrongPort = Record("1E4E", "0303", "WHATEVER", 2);
    EXPECT_FALSE(MatchUsbNode(table, wrongPort));
}

TEST_F(UsbTreeTest, MatchTakesTheFirstNodeThatFits) {
    auto root = build.UsbController(0, 2);
    auto hub = build.Hub(root, 1, 0x174C, 0x3074, 4);
    hub->Attach(2, sim::MakeUsbDevice(0x1E4E, 0x0301, "ABC"));
    ScanUsbTree(table);

    // The drive's serial is longer than the node's and begins with it.
    UsbLocationRecord r = Record("1E4E", "0301", "ABC123", 2);
    r.hubNumber = 9;
    ASSERT_TRUE(MatchUsbNode(table, r));
    EXPECT_EQ(r.hubPortCount, 4u);
    EXPECT_EQ(r.testerHubIndex, 1u);
    EXPECT_EQ(r.testerHubFlag, 1);
    EXPECT_EQ(r.hubNumber, 9u);  // not taken from the node

    UsbLocationRecord other = Record("1E4E", "0301", "XYZ", 2);
    EXPECT_FALSE(MatchUsbNode(table, other));
    EXPECT_EQ(other.hubPortCount, 0u);
    UsbLocationRecord otherVid = Record("1E4F", "0301", "ABC", 2);
    EXPECT_FALSE(MatchUsbNode(table, otherVid));
}

TEST_F(UsbTreeTest, NoControllerLeavesTheTableEmptyAndAFailedControllerStopsTheWalk) {
    // A stale count that the scan must reset even when it finds no controller.
    table.nodeCount = 5;
    ScanUsbTree(table);
    EXPECT_EQ(table.nodeCount, 0u);
    UsbLocationRecord r = Record("1E4E", "0301", "", 1);
    EXPECT_FALSE(MatchUsbNode(table, r));

    auto root0 = build.UsbController(0, 1);
    root0->Attach(1, sim::MakeUsbDevice(0x1E4E, 0x0301, "A"));
    auto root1 = build.UsbController(1, 1);
    root1->Attach(1, sim::MakeUsbDevice(0x1E4E, 0x0301, "B"));
    auto root2 = build.UsbController(2, 1);
    root2->Attach(1, sim::MakeUsbDevice(0x1E4E, 0x0301, "C"));
    std::shared_ptr<sim::UsbBus> bus;
    for (const auto& d : station.Devices())
        if (auto b = std::dynamic_pointer_cast<sim::UsbBus>(d)) bus = b;
    ASSERT_TRUE(bus);
    bus->SetControllerFailure(1, 31);
    ScanUsbTree(table);
    ASSERT_EQ(table.nodeCount, 1u);  // controllers after the failed one are not walked
    EXPECT_STREQ(table.nodes[0].serialText, "A");
    EXPECT_EQ(station.Opens("\\\\.\\HCD2"), 1);  // but opened and closed
    EXPECT_TRUE(Balanced());
}

TEST_F(UsbTreeTest, TableHoldsAtMost128Records) {
    // Ten hubs with 15 devices each make 160 candidates. Eight hubs of 16 nodes fill the 128
    // places exactly, and the last two hubs are still counted though they get no record.
    auto root = build.UsbController(0, 10);
    for (uint32_t h = 1; h <= 10; ++h) {
        auto hub = build.Hub(root, h, 0x0BDA, 0x5411, 15);
        for (uint32_t p = 1; p <= 15; ++p) hub->Attach(p, sim::MakeUsbDevice(0x1E4E, 0x0301, "D"));
    }
    ScanUsbTree(table);
    EXPECT_EQ(table.nodeCount, 128u);
    EXPECT_EQ(table.hubCount, 10u);
}

}  // namespace
