// The station's device tree, USB bus and bridge tester firmware as the system sees them.
#include "hardware/storage_device.h"
#include "platform/byte_order.h"
#include "platform/device_io.h"
#include "platform/device_tree.h"
#include "platform/storage_layouts.h"
#include "platform/usb_hub_requests.h"
#include "sim/station_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Declaration order matters here. The station is constructed before the builder that refers to it
// and before scope_ receives its address, and members are destroyed in reverse, so the scope ends
// while the station still exists. Each test runs on a fixture object of its own, so devices added
// by one test are gone in the next.
class EnumerationStationTest : public ::testing::Test {
protected:
    sim::Station station;
    sim::StationBuilder build{station};

private:
    sim::ScopedStation scope_{&station};
};

TEST_F(EnumerationStationTest, DrivesWithoutNodesGetThemFromTheirConfiguration) {
    sim::BuildDefaultStation(station);
    auto& tree = plat::DeviceTree();
    std::vector<plat::DeviceInterfaceEntry> disks;
    ASSERT_TRUE(tree.PresentInterfaces(plat::DeviceInterfaceClass::Disk, &disks));
    ASSERT_EQ(disks.size(), 5u);
    // The list is expected in disk number order: entry i, once opened through its path, has to
    // report device number i.
    for (size_t i = 0; i < disks.size(); ++i) {
        plat::DeviceHandle h = plat::OpenDevice(disks[i].devicePath, plat::kAccessRead);
        ASSERT_NE(h, plat::kInvalidDeviceHandle) << disks[i].devicePath;
        plat::StorageDeviceNumber n{};
        uint32_t returned = 0;
        EXPECT_TRUE(plat::DeviceIoControl(h, plat::ioctl::kStorageGetDeviceNumber, nullptr, 0, &n, sizeof n, &returned));
        EXPECT_EQ(n.deviceNumber, i);
        plat::CloseDevice(h);
    }
    // The disk node itself carries only the SCSI identity. Location and controller description
    // belong to the node above it, so the test climbs one level before reading them.
    plat::DevNode parent = 0;
    std::string text;
    ASSERT_TRUE(tree.Parent(disks[1].node, &parent));
    ASSERT_TRUE(tree.TextProperty(parent, plat::DeviceProperty::LocationInformation, &text));
    EXPECT_EQ(text, "PCI bus 3, device 0, function 0");
    ASSERT_TRUE(tree.TextProperty(parent, plat::DeviceProperty::DeviceDesc, &text));
    EXPECT_EQ(text, "Standard NVM Express Controller");
    ASSERT_TRUE(tree.InstanceId(disks[1].node, &text));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the rest of the id stays free.
    EXPECT_EQ(text.rfind("SCSI\\DISK&VEN_NVME", 0), 0u);
    EXPECT_EQ(tree.LogicalDriveMask(), 1u << 2);  // c:

    std::vector<plat::DevNode> pci;
    ASSERT_TRUE(tree.PresentDevices("PCI", &pci));
    EXPECT_EQ(pci.size(), 5u);

    // A drive that is gone leaves the set.
    station.DriveByDisk(3)->SetPresent(false);
    // The call replaces the vector's old contents. Appending to the five earlier entries would
    // give nine here, not four.
    ASSERT_TRUE(tree.PresentInterfaces(plat::DeviceInterfaceClass::Disk, &disks));
    EXPECT_EQ(disks.size(), 4u);
}

TEST_F(EnumerationStationTest, UsbDisksHangUnderTheirUsbDevice) {
    auto root = build.UsbController(0, 2);
    // The storage device sits two levels down: controller, hub on root port 2, then the bridge on
    // port 3 of that hub.
    auto hub = build.Hub(root, 2, 0x05E3, 0x0610, 4);
    sim::UsbDiskSpec spec;
    spec.diskNumber = 7;
    spec.usbSerial = "USBSER01";
    build.UsbMassStorage(hub, 3, spec);

    auto& tree = plat::DeviceTree();
    std::vector<plat::DeviceInterfaceEntry> disks;
    ASSERT_TRUE(tree.PresentInterfaces(plat::DeviceInterfaceClass::Disk, &disks));
    ASSERT_EQ(disks.size(), 1u);
    std::string text;
    ASSERT_TRUE(tree.InstanceId(disks[0].node, &text));
    EXPECT_EQ(text, "USBSTOR\\DISK&VEN_ZEL&PROD_USB_NVME&REV_1.00\\USBSER01&0");
    uint32_t address = 0;
    ASSERT_TRUE(tree.NumberProperty(disks[0].node, plat::DeviceProperty::Address, &address));
    // The 3 given to UsbMassStorage comes back twice, as the address of the disk node and as
    // Port_#0003 in the location of its parent.
    EXPECT_EQ(address, 3u);
    plat::DevNode parent = 0;
    ASSERT_TRUE(tree.Parent(disks[0].node, &parent));
    ASSERT_TRUE(tree.TextProperty(parent, plat::DeviceProperty::HardwareId, &text));
    // These ids differ from the hub's 05E3 and 0610, which shows that the disk's parent is the USB
    // device and not the hub it is plugged into.
    EXPECT_EQ(text, "USB\\VID_1E4E&PID_0301&REV_0100");
    ASSERT_TRUE(tree.TextProperty(parent, plat::DeviceProperty::LocationInformation, &text));
    EXPECT_EQ(text, "Port_#0003.Hub_#0002");
}

// A string descriptor states its length in one byte, which includes a two-byte header, and each
// character takes two bytes. At most (255 - 2) / 2 = 126 characters fit, giving 2 + 126 * 2 = 254
// bytes, so a serial of 300 has to be cut.
TEST_F(EnumerationStationTest, LongSerialStringsAreCutAtTheDescriptorLimit) {
    auto root = build.UsbController(0, 1);
    root->Attach(1, sim::MakeUsbDevice(0x1E4E, 0x0301, std::string(300, 'S')));
    // The controller is opened only to learn the name of its root hub. Descriptor requests go to
    // the hub, through a second handle.
    plat::DeviceHandle hc = plat::OpenDevice("\\\\.\\HCD0", plat::kAccessWrite);
    ASSERT_NE(hc, plat::kInvalidDeviceHandle);
    usbhub::RootHubName name{};
    uint32_t returned = 0;
    ASSERT_TRUE(plat::DeviceIoControl(hc, usbhub::kIoctlGetRootHubName, &name, sizeof name, &name, sizeof name, &returned));
    plat::CloseDevice(hc);
    std::string path = "\\\\.\\";
    // The name comes in wide units. Narrowing them one by one suits an ASCII device name, and the
    // loop ends at the terminating zero.
    for (size_t i = 0; name.name[i]; ++i) path.push_back(char(name.name[i]));
    plat::DeviceHandle hub = plat::OpenDevice(path, plat::kAccessWrite);
    ASSERT_NE(hub, plat::kInvalidDeviceHandle) << path;
    usbhub::DescriptorRequest request{};
    request.connectionIndex = 1;
    // A standard device-to-host request: 6 is GET_DESCRIPTOR, 0x0303 asks for string (type 3)
    // number 3, 0x0409 is US English, and 255 is the largest length the descriptor can state.
    request.setupPacket = {0x80, 6, 0x0303, 0x0409, 255};
    ASSERT_TRUE(plat::DeviceIoControl(hub, usbhub::kIoctlGetDescriptorFromNodeConnection, &request, sizeof request,
                                      &request, sizeof request, &returned));
    EXPECT_EQ(request.data[0], 254);  // 126 UTF-16 units
    // The byte count includes the request header in front of the descriptor: 4 bytes of connection
    // index and 8 of setup packet.
    EXPECT_EQ(returned, 12u + 254u);
    plat::CloseDevice(hub);
}

TEST_F(EnumerationStationTest, BridgeFirmwareRefusesOutOfSequencePhases) {
    auto root = build.UsbController(0, 1);
    sim::UsbDiskSpec spec;
    spec.diskNumber = 4;
    // The returned port gives a view of the firmware's state from inside, while the StorageDevice
    // below drives it from outside as disk 4.
    auto port = build.BridgeTester(root, 1, spec, sim::BridgeTesterConfig{});
    StorageDevice d;
    d.OpenPhysicalDrive(4);
    d.CloseAfterCommand();
    d.SetFlags(devflag::kPhysicalDrive | devflag::kUsbBridgeTester);
    uint8_t block[1024] = {};
    // A status read without a command, a data read after a GPIO write command, and another mode.
    EXPECT_FALSE(d.ReadBuffer(0xFF, 2, 2, block, sizeof block));
    // Byte 68 of the command block selects the sub-command. With 2 the firmware accepts the block
    // and then waits for GPIO data to be written.
    block[68] = 2;
    ASSERT_TRUE(d.WriteBuffer(0xFF, 0, 2, block, sizeof block));
    EXPECT_EQ(port.firmware->CurrentPhase(), sim::UsbBridgeTester::Phase::GpioWriteData);
    EXPECT_FALSE(d.ReadBuffer(0xFF, 1, 2, block, sizeof block));
    // The refused read also drops the pending command, so the next requests start from Idle and
    // not from a half-finished GPIO write.
    EXPECT_EQ(port.firmware->CurrentPhase(), sim::UsbBridgeTester::Phase::Idle);
    EXPECT_FALSE(d.WriteBuffer(0x02, 0, 2, block, sizeof block));
    block[68] = 9;  // no such sub-command
    EXPECT_FALSE(d.WriteBuffer(0xFF, 0, 2, block, sizeof block));
    // The accepted command phase logs nothing by itself, as its data phase never followed.
    EXPECT_TRUE(port.firmware->GpioLog().empty());
}

}  // namespace
