#include <gtest/gtest.h>

#include <cstring>

#include "common/station_folder.h"
#include "hardware/aspi_lib.h"
#include "hardware/nvme_controllers.h"
#include "platform/messages.h"
#include "production/port_flash_select.h"

namespace {

using testutil::StationFolder;

class Port : public FlashIdSource {
public:
    bool DriveReady() override { return ready; }
    bool ReadFlashIdBlock(uint8_t* block) override {
        ++reads;
        std::memset(block, 0, 2048);
        // The ID starts at byte 48 of the block; these six bytes are those of the RelB17 entry in
        // kDatabase.
        std::memcpy(block + 48, "\x2C\xC3\x08\x32\xE6\x00", 6);
        return true;
    }
    bool ReadDriveInfoBlock(uint8_t*) override { return false; }
    bool ready = true;
    int reads = 0;
};

class List : public FlashPartList {
public:
    void Clear() override { items.clear(); }
    void Add(const QString& name) override { items << name; }
    void DropDown() override {}
    QStringList items;
};

const char kDatabase[] =
    "[QV5520RN-DataBase-V1.00]\n"
    "A0=RelB17\nA1=[END]\n"
    "RelB17=2C C3 08 32 E6 00 1\n";

// The program's port controller objects let go of whatever drives they hold
// (an earlier test in the same process may have attached some).
void DetachPortDevices() {
    for (auto& port : PortDevices) port.DetachDevice();
    DeviceEnumerator.CloseAllStorageDevices();
}

TEST(PortFlashSelect, NoDriveAnswers) {
    StationFolder station;
    plat::MessageSink sink;
    List list;
    // the program's port controller objects, none attached
    DetachPortDevices();
    EXPECT_FALSE(AutoSelectFlashOnPorts(false, 0, list));
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Last().caption, QStringLiteral("WARNING"));
    EXPECT_EQ(sink.Last().text, QLatin1String(kNoDriveForFlashSelect));

    Port idle;
    idle.ready = false;
    // A null entry means that there is no port at that position.
    FlashIdSource* ports[12] = {};
    ports[4] = &idle;
    EXPECT_FALSE(AutoSelectFlashOnPorts(ports, true, 0, list));
    EXPECT_EQ(sink.Count(), 2u);
    // A port whose drive is not ready must not be read at all.
    EXPECT_EQ(idle.reads, 0);
}

TEST(PortFlashSelect, WithoutASelectedPortTheFirstReadyPortIsRead) {
    StationFolder station;
    station.Text("FlashDB/Flash.Set", kDatabase);
    plat::MessageSink sink;
    Port p3, p7, idle;
    idle.ready = false;
    FlashIdSource* ports[12] = {};
    ports[1] = &idle;
    ports[3] = &p3;
    ports[7] = &p7;
    List list;
    EXPECT_TRUE(AutoSelectFlashOnPorts(ports, false, 0, list));
    EXPECT_EQ(p3.reads, 1);
    EXPECT_EQ(p7.reads, 0);
    EXPECT_EQ(list.items, QStringList({"RelB17"}));
    EXPECT_EQ(sink.Last().text, QStringLiteral("1 flash(es) match, Please select your flash!"));
    // a selected port is the one read
    EXPECT_TRUE(AutoSelectFlashOnPorts(ports, false, 1u << 7, list));
    EXPECT_EQ(p7.reads, 1);
}

}  // namespace
