/*
 * Checks the tester-board module and the USB bridge power commands against simulated hardware. A
 * board test usually builds a tester, calls TesterInit to fill the global list of active boards,
 * then works the lights, slot power or status and compares the result with what the simulated
 * boards logged or hold. Initialisation comes first because the global functions act on the boards
 * it found. The USB tests need no initialisation: they send their commands to one bridge disk and
 * watch its firmware log and the virtual clock.
 */
#include "hardware/bridge_driver.h"
#include "hardware/nvme_controllers.h"
#include "hardware/tester_boards.h"
#include "hardware/usb_tester_power.h"
#include "sim/usb_bridge_tester.h"
#include "tester_fixture.h"

#include <cstring>

namespace {

using hwtest::TesterStationTest;
using sim::PcieTesterSpec;

// The four-slot and eight-slot testers share one switch id and differ in slot count alone. The
// twelve-slot tester has another switch, and the tests give it no control boards.
PcieTesterSpec FourSlot() { return PcieTesterSpec{sim::kPlx8748Id, 4}; }
PcieTesterSpec EightSlot() { return PcieTesterSpec{sim::kPlx8748Id, 8}; }
PcieTesterSpec TwelveSlot() { return PcieTesterSpec{sim::kPlx8618Id, 12}; }

class TesterBoardsTest : public TesterStationTest {};

TEST_F(TesterBoardsTest, InitAcceptsBoardsInOrderAndInstallsTheDriver) {
    struct Case {
        std::vector<std::string> models;
        std::vector<int> slotCounts;  // of the active boards, in order
    } cases[] = {
        {{"QV871", "QV870"}, {4}},                  // a later eight-slot board is ignored
        {{"QV870", "QV871"}, {8}},                  // an eight-slot board ends the search
        {{"QV871", "QV871", "QV871", "QV871"}, {4, 4, 4}},
        {{"QV999", "QV871"}, {4}},                  // an unknown model leaves its entry free
        {{}, {}},
    };
    // Each case gets its own station, so no disk or service of the last one can be found again.
    // The module's globals are not part of the station, so TesterUninit has to end each round.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.models.size());
        sim::Station fresh;
        sim::ScopedStation scope(&fresh);
        sim::StationBuilder b(fresh);
        b.SataDisk(0, 0, "c", "SYS", "System");
        auto hub = b.UsbController(0, 4);
        auto t = sim::BuildPcieTester(b, hub, FourSlot(), c.models, 20);

        EXPECT_EQ(TesterInit(), !c.slotCounts.empty());
        ASSERT_EQ(ActiveCount(), int(c.slotCounts.size()));
        for (size_t i = 0; i < c.slotCounts.size(); ++i) {
            EXPECT_EQ(ActiveTesterBoards[i], &TesterBoards[i]);  // filled from the first entry on
            EXPECT_EQ(ActiveTesterBoards[i]->GetBoardSlotCount(), c.slotCounts[i]);
            // Kind 1 is an eight-slot board, kind 2 a four-slot board. ReadBoardSlotStatus later
            // picks its status bits by this kind.
            EXPECT_EQ(ActiveTesterBoards[i]->GetBoardKind(), c.slotCounts[i] == 8 ? 1 : 2);
        }
        // The driver is installed whether or not boards were found.
        EXPECT_TRUE(sim::ServicesOf(fresh)->Running("Plx8748Drv"));
        EXPECT_EQ(BridgeInfo.SwitchId(0), sim::kPlx8748Id);
        EXPECT_EQ(fresh.OpenHandleCount(), 0);
        TesterUninit();
        // TesterUninit undoes both halves of the installation: the service entry and the driver
        // file in the program folder.
        EXPECT_FALSE(sim::ServicesOf(fresh)->Exists("Plx8748Drv"));
        EXPECT_FALSE(QFile::exists(folder.File("Plx8748Drv.sys")));
    }
}

TEST_F(TesterBoardsTest, FailedDriverInstallationReleasesTheBoards) {
    AddTester(FourSlot(), {"QV871", "QV871"}, {0});
    // The boards have been found by the time the service creation fails, so TesterInit must undo
    // its own work: the active list is emptied and the device flags go back to 0, while the drives
    // stay in the list.
    Services()->Faults().Add(sim::FaultRule::FailRequest(sim::ServiceManager::kCreate, 5));
    EXPECT_FALSE(TesterInit());
    EXPECT_EQ(ActiveCount(), 0);
    ASSERT_GE(TesterDriveList.GetStorageDeviceCount(), 2);
    EXPECT_EQ(TesterDriveList.GetStorageDevice(0)->GetFlags(), 0u);
    EXPECT_EQ(TesterDriveList.GetStorageDevice(1)->GetFlags(), 0u);
}

// Port number counted from 1 -> board and slot code of its light.
struct LightCase {
    int port;
    int board;  // -1: no command
    // Slots 0 to 4 are sent as their own number and slots 5 to 8 as slot + 12, so slot 5 becomes
    // 17 and slot 8 becomes 20.
    int code;
};

void ExpectLights(sim::PcieTester& t, const std::vector<LightCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        // Clearing the logs for each port leaves just the two commands below to be counted.
        for (int b = 0; b < t.BoardCount(); ++b) t.Board(b).ClearLog();
        // Both calls are expected to return true even where no command goes out, so the log, not
        // the result, shows whether the board was reached.
        EXPECT_TRUE(SetSlotLedFail(c.port));
        EXPECT_TRUE(SetSlotLedPass(c.port));
        for (int b = 0; b < t.BoardCount(); ++b) {
            const auto log = t.Board(b).Log();
            // With board -1 no index matches, so each board must have stayed silent.
            if (b != c.board) {
                EXPECT_TRUE(log.empty()) << "board " << b;
                continue;
            }
            ASSERT_EQ(log.size(), 2u);
            EXPECT_EQ(log[0].action, 'C');
            EXPECT_EQ(log[0].code, c.code);
            // Fail and pass use the same action and slot code; the flag alone tells them apart, 0
            // for fail and 1 for pass.
            EXPECT_EQ(log[0].flag, 0);
            EXPECT_EQ(log[1].code, c.code);
            EXPECT_EQ(log[1].flag, 1);
        }
    }
}

TEST_F(TesterBoardsTest, SlotLightsOfFourSlotBoardsByPortNumberModTwelve) {
    AddTester(FourSlot(), {"QV871", "QV871", "QV871"}, {});
    ASSERT_TRUE(TesterInit());
    // Board (p mod 12) / 4, slot p mod 8: p = 4 is the second board's slot 4, p = 8 the
    // third board's slot 0, and p = 12 (port 11) the first board's slot 4.
    ExpectLights(*tester, {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 1, 4}, {5, 1, 17}, {6, 1, 18}, {7, 1, 19},
                           {8, 2, 0}, {9, 2, 1}, {10, 2, 2}, {11, 2, 3}, {12, 0, 4}});
    // Port 6 is slot 6 on the second board. ExpectLights sends pass after fail, so the light is
    // left at 1.
    EXPECT_EQ(tester->Board(1).Light(6), 1);
}

TEST_F(TesterBoardsTest, SlotLightsOfAnEightSlotBoard) {
    AddTester(EightSlot(), {"QV870"}, {});
    ASSERT_TRUE(TesterInit());
    // Port 8 (p = 9) names slot 9, which the light command refuses without sending.
    ExpectLights(*tester, {{1, 0, 1}, {4, 0, 4}, {5, 0, 17}, {8, 0, 20}, {9, -1, 0}});
}

TEST_F(TesterBoardsTest, SlotLightsNeedAnActiveBoard) {
    AddTester(TwelveSlot(), {}, {0});
    // The result is not checked: without boards TesterInit returns false, but it still installs
    // the driver.
    TesterInit();
    // The slot count does not depend on the active boards: it is 12 here although there are none,
    // while the light and power commands below are refused.
    EXPECT_EQ(GetSlotsPerBoard(0), 12);
    EXPECT_FALSE(SetSlotLedPass(1));
    EXPECT_FALSE(ResetSlotLeds());
    EXPECT_FALSE(PowerOnAllTesterSlots());
}

TEST_F(TesterBoardsTest, SlotCodesAndRefusedSlots) {
    AddTester(FourSlot(), {"QV871"}, {});
    ASSERT_TRUE(TesterInit());
    Tester871A& board = *ActiveTesterBoards[0];
    // Slot 8 is the highest number accepted; it goes out as code 20. Slots 9 and -1 are refused
    // before anything is sent.
    EXPECT_TRUE(board.BoardSlotPower(8, false, false));
    EXPECT_FALSE(board.BoardSlotPower(9, false, false));
    EXPECT_FALSE(board.BoardSlotCommand(-1, 1, false));
    EXPECT_TRUE(board.BoardSlotCommand(3, 1, true));  // all slots, nonzero slot argument: code 5
    EXPECT_TRUE(ResetSlotLeds());                      // all slots, code 6, flag 1
    const auto log = tester->Board(0).Log();
    ASSERT_GE(log.size(), 3u);
    // Counted from the end, so entries written earlier do not matter. The refused slots left no
    // entry, or the power command for slot 8 would not be third from last.
    const auto n = log.size();
    EXPECT_EQ(log[n - 3].action, '@');
    EXPECT_EQ(log[n - 3].code, 20);
    EXPECT_EQ(log[n - 2].code, 5);
    EXPECT_EQ(log[n - 1].code, 6);
    EXPECT_EQ(log[n - 1].flag, 1);
    // A board object without a linked device refuses commands, and its status reads as 0, the same
    // as a board with no drives.
    Tester871A unlinked;
    EXPECT_FALSE(unlinked.BoardSlotPower(1, true, false));
    EXPECT_FALSE(unlinked.BoardSlotLedPass(1));
    EXPECT_EQ(unlinked.ReadBoardSlotStatus(), 0u);
}

TEST_F(TesterBoardsTest, AllSlotPowerSwitchesEveryBoardsSlots) {
    AddTester(FourSlot(), {"QV871", "QV871"}, {0, 5});
    ASSERT_TRUE(TesterInit());
    EXPECT_TRUE(PowerOffAllTesterSlots());
    // Slots 0 and 3 belong to the first board, 5 and 7 to the second. Slots 3 and 7 are empty, so
    // power is switched whether or not a drive is there; the drive in slot 5 vanishes and returns
    // with its power.
    for (int s : {0, 3, 5, 7}) EXPECT_FALSE(tester->SlotPowered(s)) << s;
    EXPECT_FALSE(tester->SlotDrive(5)->Present());
    EXPECT_TRUE(PowerOnAllTesterSlots());
    for (int s : {0, 3, 5, 7}) EXPECT_TRUE(tester->SlotPowered(s)) << s;
    EXPECT_TRUE(tester->SlotDrive(5)->Present());
}

TEST_F(TesterBoardsTest, SlotStatusBitsAreActiveLow) {
    AddTester(EightSlot(), {"QV870"}, {});
    ASSERT_TRUE(TesterInit());
    Tester871A& board = *ActiveTesterBoards[0];
    struct Case {
        // s0 is byte 4 of the reply and s1 byte 5; a cleared bit means a drive. Bits 0 to 2 of s0
        // are slots 0 to 2 and bit 4 is slot 3; bits 0 to 3 of s1 are slots 4 to 7. So 0xF8 with
        // 0xF0 gives 0x07 + 0xF0 = 0xF7.
        uint8_t s0, s1;
        int kind;
        uint32_t mask;
    } cases[] = {
        {0xEF, 0xFF, 1, 0x08},  // slot 3 from bit 4
        {0xFF, 0xFF, 1, 0x00},
        {0xF8, 0xF0, 1, 0xF7},
        {0xF8, 0xF0, 2, 0x07},  // a four-slot board ignores byte 5
        {0xE8, 0xFE, 2, 0x0F},
        {0x00, 0x00, 1, 0xFF},  // bits 3 and 5-7 of byte 4 name no slot
        {0x00, 0x00, 3, 0x00},  // not a board kind
    };
    for (const auto& c : cases) {
        tester->Board(0).SetStatusBytes(std::array<uint8_t, 2>{c.s0, c.s1});
        // Setting the kind by hand lets one simulated board be read in both layouts.
        board.SetBoardKind(c.kind);
        EXPECT_EQ(board.ReadBoardSlotStatus(), c.mask) << int(c.s0) << " " << int(c.s1) << " kind " << c.kind;
        // The nines show that the raw read writes all three bytes. It succeeds for kind 3 as well,
        // since it does not decode the slots.
        uint8_t bytes[3] = {9, 9, 9};
        EXPECT_TRUE(board.ReadBoardStatusBytes(bytes));
        EXPECT_EQ(bytes[0], c.s0);
        EXPECT_EQ(bytes[1], c.s1);
        EXPECT_EQ(bytes[2], 0);
    }
    // The board is an entry of the global TesterBoards, so kind 3 from the last case would
    // otherwise outlive the loop.
    board.SetBoardKind(1);
    tester->Board(0).SetStatusBytes(std::nullopt);
}

TEST_F(TesterBoardsTest, SlotStatusFollowsTheDrivesAndRefusesAReplyWithoutSignature) {
    AddTester(FourSlot(), {"QV871", "QV871"}, {0, 3, 6});
    ASSERT_TRUE(TesterInit());
    // Slots 0 and 3 give bits 0 and 3, so 0x9. Slot 6 is slot 2 of the second board, so 0x4.
    EXPECT_EQ(ActiveTesterBoards[0]->ReadBoardSlotStatus(), 0x9u);
    EXPECT_EQ(ReadBoardPortStatus(0), 0x9u);
    EXPECT_EQ(ReadBoardPortStatus(1), 0x4u);
    EXPECT_EQ(ReadBoardPortStatus(2), 0u);  // no switch in record 2
    EXPECT_EQ(GetSlotsPerBoard(0), 4);
    EXPECT_EQ(GetSlotsPerBoard(1), 4);
    EXPECT_EQ(GetSlotsPerBoard(2), 0);

    // Without "ZEL" the reply carries no status: no slot counts as holding a drive.
    tester->Board(0).SetStatusSignatureMissing(true);
    EXPECT_EQ(ActiveTesterBoards[0]->ReadBoardSlotStatus(), 0u);
    uint8_t bytes[3] = {9, 9, 9};
    // The transfer worked, so the raw read returns true with zeros. Decoded as active-low bits,
    // zeros would mean a full board, so the 0 expected above must come from the missing signature.
    EXPECT_TRUE(ActiveTesterBoards[0]->ReadBoardStatusBytes(bytes));
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 0);

    // A board that does not answer: 0, and the first output byte cleared.
    tester->Board(0).Device().Faults().Add(sim::FaultRule::FailRequest(0, 31).Always());
    EXPECT_EQ(ActiveTesterBoards[0]->ReadBoardSlotStatus(), 0u);
    // The byte is already 0 from the read before; without a new value the clearing could not be
    // seen.
    bytes[0] = 9;
    EXPECT_FALSE(ActiveTesterBoards[0]->ReadBoardStatusBytes(bytes));
    EXPECT_EQ(bytes[0], 0);
    // On failure the buffer becomes an empty string, so an old model name cannot be taken for a
    // fresh one.
    char model[6] = "XXXXX";
    EXPECT_FALSE(ActiveTesterBoards[0]->ReadBoardModel(model));
    EXPECT_EQ(model[0], 0);
}

TEST_F(TesterBoardsTest, TwelveSlotTesterReadsThePortStatusFromTheBridge) {
    AddTester(TwelveSlot(), {}, {0, 5, 11});
    TesterInit();
    EXPECT_EQ(GetSlotsPerBoard(0), 12);
    // One bit per slot: 1 + 32 + 2048 = 0x821. No control board is involved.
    EXPECT_EQ(ReadBoardPortStatus(0), (1u << 0) | (1u << 5) | (1u << 11));
    EXPECT_EQ(ReadBoardPortStatus(1), 0u);
    // Emptying the list first lets the check below prove that record 2 is refused before any
    // control reaches the driver.
    tester->ClearControls();
    // The driver's reply holds two words: the third record reads nothing past it.
    EXPECT_EQ(ReadBoardPortStatus(2), 0u);
    EXPECT_TRUE(tester->Controls().empty());
}

// ---------------------------------------------------------------- USB bridge tester port power

class UsbTesterPowerTest : public hwtest::StationTest {
protected:
    void SetUp() override {
        auto root = build.UsbController(0, 2);
        sim::UsbDiskSpec spec;
        spec.diskNumber = 4;
        spec.usbSerial = "BRIDGE0001";
        sim::BridgeTesterConfig config;
        config.portNumber = 0x80A50403;
        port = build.BridgeTester(root, 1, spec, config);
        // The disk number must match spec.diskNumber, because the tests send their commands
        // through this device.
        ListPhysicalDrive(device, 4, devflag::kUsbBridgeTester);
    }
    sim::BridgeTesterPort port;
    StorageDevice device;
};

TEST_F(UsbTesterPowerTest, PowerCommandsSleepOnlyAfterSuccess) {
    struct Case {
        bool on;
        bool preOff;
        // A pause of 0 stands for the default of 5000 ms, not for no wait; 1 gives a wait of 1 ms.
        uint32_t pause;
        bool fail;
        uint64_t slept;
        // Sub-command 2 switches the slot, with value 1 for on and 0 for off. With preOff set,
        // sub-command 5 goes out before it with value 0.
        std::vector<uint8_t> subCommands;
    } cases[] = {
        {true, false, 0, false, 5000, {2}},
        {true, false, 1, false, 1, {2}},
        {false, false, 0, false, 5000, {2}},
        {false, true, 250, false, 250, {5, 2}},
        {true, false, 0, true, 0, {}},
        {false, true, 0, true, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.on << c.preOff << c.pause << c.fail);
        port.disk.drive->Faults().Clear();
        if (c.fail) port.disk.drive->Faults().Add(sim::FaultRule::FailRequest(0, 31).Always());
        // The firmware log keeps growing over the cases, so each one looks only at the entries
        // after this position.
        const size_t before = port.firmware->GpioLog().size();
        const uint64_t start = clock.ElapsedMs();
        const bool done = c.on ? UsbTesterPowerOn(device, c.pause) : UsbTesterPowerOff(device, c.preOff, c.pause);
        EXPECT_EQ(done, !c.fail);
        EXPECT_EQ(clock.ElapsedMs() - start, c.slept);
        const auto log = port.firmware->GpioLog();
        ASSERT_EQ(log.size() - before, c.subCommands.size());
        for (size_t i = 0; i < c.subCommands.size(); ++i) {
            EXPECT_EQ(log[before + i].subCommand, c.subCommands[i]);
            EXPECT_EQ(log[before + i].value, c.subCommands[i] == 2 && c.on ? 1 : 0);
        }
    }
    EXPECT_TRUE(Balanced());
}

TEST_F(UsbTesterPowerTest, PortNumberNeedsThePortTag) {
    uint32_t word = 0;
    EXPECT_TRUE(ReadUsbTesterPortNumber(device, &word));
    EXPECT_EQ(word, 0x80A50403u);
    // A reply without "PORT" at bytes 8-11.
    port.disk.drive->SetScsiHandler(0x3C, [](const sim::ScsiRequest& r) {
        std::memset(r.data, 0, r.length);
        std::memcpy(r.data, "GPIO", 4);
        return sim::ScsiResult::Good(r.length);
    });
    // A nonzero start value shows that a refused reply clears the output instead of leaving the
    // old number.
    word = 7;
    EXPECT_FALSE(ReadUsbTesterPortNumber(device, &word));
    EXPECT_EQ(word, 0u);
}

TEST_F(UsbTesterPowerTest, ControllerObjectActsOnItsDevice) {
    QV5520RN port5;
    uint32_t word = 7;
    EXPECT_FALSE(port5.ReadUsbTesterPortNumber(&word));  // no device linked
    EXPECT_EQ(word, 0u);
    EXPECT_FALSE(port5.UsbTesterPowerOn(1));
    // The same calls succeed once a device is attached; before that they return false, and the
    // read still sets the word to 0.
    ASSERT_TRUE(port5.Attach(&device));
    EXPECT_TRUE(port5.ReadUsbTesterPortNumber(&word));
    EXPECT_EQ(word, 0x80A50403u);
    const uint64_t start = clock.ElapsedMs();
    EXPECT_TRUE(port5.UsbTesterPowerOff(false, 0));
    // The object's method treats a pause of 0 as the free function does: it waits the default 5000
    // ms.
    EXPECT_EQ(clock.ElapsedMs() - start, 5000u);
    EXPECT_FALSE(port.firmware->SlotPowered());
    EXPECT_TRUE(port5.UsbTesterPowerOn(1));
    EXPECT_TRUE(port.firmware->SlotPowered());
}

}  // namespace
