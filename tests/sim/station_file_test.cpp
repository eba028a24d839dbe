/*
 * Checks how a text description becomes a simulated station and how a bad one is turned down.
 * ParseStationDescription gives either a description or a reason, and BuildStation then adds the
 * described devices to a Station, whose drives the tests inspect. BuildStationFromFile puts
 * reading a file in front of these steps. The refusal tests compare the wording of reasons and
 * their line numbers, so a changed message in the parser needs a change here too. The sample
 * description is also held against the built-in default station, so the two have to be edited
 * together.
 */
#include "common/temp_dir.h"
#include "sim/pcie_tester.h"
#include "sim/station_file.h"
#include "tools/sample_station.h"
#include "tools/sample_station_description.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Builds into the caller's station, which should start empty if the count is to mean anything. A
// refused text gives an empty list and leaves the reason in error, so a caller's size check can
// print it.
std::vector<std::shared_ptr<sim::NvmeDrive>> DrivesOf(sim::Station& station, const std::string& text,
                                                      std::string* error) {
    auto d = sim::ParseStationDescription(text, error);
    if (!d) return {};
    sim::BuildStation(*d, station);
    return station.Drives();
}

TEST(SimStationFile, DescriptionBuildsTheDrives) {
    // The text is deliberately uneven: sections out of order and in mixed case, one CRLF pair,
    // padded values, an empty value, and numbers in both decimal and hex. All of it has to be
    // accepted.
    const std::string text =
        "; a miniport station\n"
        "[STATION]\n"
        "Kind = miniport\n"
        "system-disk = no\n"
        "[Drive 3]\n"
        "serial = AAA3\n"
        "capacity = 0x1000\n"
        "mode = rom\n"
        "[drive 1]\r\n"
        "  serial =  AAA1  \r\n"
        "model = Other Model\n"
        "firmware = X1\n"
        "capacity = 512GB\n"
        "flash-id = 98 3c 98 b3 76 72\n"
        "mode = MPISP\n"
        "rom-revision = 0250\n"
        "bad-blocks =\n"
        "erase-bad-blocks = 13, 0x802\n"
        "[Drive 2]\n"
        "present = no\n";
    std::string error;
    sim::Station station;
    const auto drives = DrivesOf(station, text, &error);
    // Three drive sections give two drives, because drive 2 is marked as not present, and
    // system-disk = no keeps the system disk out of the list.
    ASSERT_EQ(drives.size(), 2u) << error;
    // Drives come back by number and not in text order: index 0 is drive 1, although [Drive 3]
    // stands first.
    const sim::DriveConfig& a = drives[0]->Config();
    EXPECT_EQ(a.serial, "AAA1");
    EXPECT_EQ(a.model, "Other Model");
    EXPECT_EQ(a.firmware, "X1");
    // A size in GB stands for the customary capacity of a drive sold under that label, not for 512
    // * 10^9 bytes, which would be 1000000000 blocks of 512 bytes. A plain number, as for drive 3,
    // is taken as the block count itself.
    EXPECT_EQ(a.blockCount, 1000215216u);
    EXPECT_EQ(a.diskNumber, 1);
    // The port follows from the drive number plus one, so drive 1 is on port 2.
    EXPECT_EQ(a.scsiPort, 2);
    EXPECT_EQ(a.locationWord, 3u << 16);
    EXPECT_EQ(a.firmwareState.initialMode, sim::RunMode::Mpisp);
    EXPECT_EQ(a.firmwareState.romRevision, "0250");
    // A key with nothing after the equals sign is valid and means an empty list.
    EXPECT_TRUE(a.firmwareState.badBlocks.empty());
    // List entries may mix bases: 0x802 is 2048 + 2 = 2050.
    EXPECT_EQ(a.firmwareState.eraseBadBlocks, (std::vector<uint32_t>{13, 2050}));
    // Six bytes were given. They fill the id from the front, and the two left over are zero.
    EXPECT_EQ(a.firmwareState.flashId, (std::array<uint8_t, 8>{{0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72, 0, 0}}));
    // The configured mode must also have reached the running firmware, not just the stored
    // configuration.
    EXPECT_EQ(drives[0]->Firmware().Mode(), sim::RunMode::Mpisp);
    const sim::DriveConfig& c = drives[1]->Config();
    EXPECT_EQ(c.serial, "AAA3");
    EXPECT_EQ(c.blockCount, 0x1000u);
    EXPECT_EQ(c.diskNumber, 3);
    EXPECT_EQ(drives[1]->Firmware().Mode(), sim::RunMode::Rom);
}

TEST(SimStationFile, PcieTesterPutsTheDrivesInItsSlots) {
    const std::string text =
        "[Station]\nkind = pcie-tester\nboards = QV871\n"
        "[Drive 1]\nserial = T1\n[Drive 4]\nserial = T4\n";
    std::string error;
    const auto d = sim::ParseStationDescription(text, &error);
    ASSERT_TRUE(d) << error;
    sim::Station station;
    sim::BuildStation(*d, station);
    std::shared_ptr<sim::PcieTester> tester;
    // The station lists its devices by a common base type, so the tester has to be picked out with
    // a cast.
    for (const auto& dev : station.Devices())
        if (auto t = std::dynamic_pointer_cast<sim::PcieTester>(dev)) tester = t;
    ASSERT_TRUE(tester);
    EXPECT_EQ(tester->BoardCount(), 1);
    // Drive n goes into slot n - 1, so drives 1 and 4 take slots 0 and 3 of the single board, and
    // slot 1 stays empty.
    ASSERT_TRUE(tester->SlotDrive(0));
    EXPECT_EQ(tester->SlotDrive(0)->Config().serial, "T1");
    EXPECT_FALSE(tester->SlotDrive(1));
    ASSERT_TRUE(tester->SlotDrive(3));
    EXPECT_EQ(tester->SlotDrive(3)->Config().serial, "T4");
    // One bit for each occupied slot: (1 << 0) | (1 << 3) = 9.
    EXPECT_EQ(tester->BoardPresence(0), 0x9u);
    EXPECT_TRUE(station.DriveByDisk(0));  // the system disk
}

// Two separate limits apply to drive numbers. A number outside 1 to 12 is refused at once, while
// one inside that range can still exceed the station's own slots: 8 when no kind is given, 4 for a
// tester with one QV871 board. The reason for boards or switch in the wrong kind of station has no
// line number.
TEST(SimStationFile, MalformedDescriptionsAreRefusedWithTheReason) {
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"[Station]\ncolour = red\n", "line 2: unknown key \"colour\" in [Station]"},
        {"[Drive 1]\nspeed = 3\n", "line 2: unknown key \"speed\" in [Drive 1]"},
        {"[Drive 1]\ncapacity = 12x\n", "line 2: malformed capacity \"12x\""},
        {"[Drive 1]\ncapacity = 99999999999999999999999\n", "line 2: malformed capacity"},
        {"[Drive 1]\nflash-id = 2C ZZ\n", "line 2: malformed flash-id byte \"ZZ\""},
        {"[Drive 1]\nflash-id = 1 2 3 4 5 6 7 8 9\n", "line 2: flash-id takes 1 to 8 bytes"},
        {"[Drive 1]\nmode = FAST\n", "line 2: mode must be ROM, MPISP or ISP"},
        {"[Drive 1]\nbad-blocks = 7, -1\n", "line 2: malformed bad block \"-1\""},
        {"[Drive 1]\nserial = 012345678901234567890\n", "line 2: serial longer than 20 characters"},
        {"[Drive 13]\n", "line 1: drive number must be 1 to 12"},
        {"[Drive 0]\n", "line 1: drive number must be 1 to 12"},
        {"\n[Drive 9]\n", "line 2: drive 9 beyond the station's 8 slots"},
        {"[Station]\nkind = pcie-tester\nboards = QV871\n[Drive 5]\n", "line 4: drive 5 beyond the station's 4 slots"},
        {"[Drive 1]\n[Drive 1]\n", "line 2: drive 1 given twice"},
        {"[Disks]\n", "line 1: unknown section [disks]"},
        {"serial = A\n", "line 1: \"serial\" outside a section"},
        {"[Station\n", "line 1: section name without \"]\""},
        {"[Station]\nkind\n", "line 2: expected key = value"},
        {"[Station]\nboards = QV871\n", "boards and switch are settings of a pcie-tester station"},
        {"[Drive 1]\nfault = hang\n", "line 2: fault takes an action and a command"},
        {"[Drive 1]\nfault = explode identify\n", "line 2: unknown fault \"explode\""},
        {"[Drive 1]\nfault = hang reboot\n", "line 2: unknown fault command \"reboot\""},
        {"[Drive 1]\nfault = hang 256\n", "line 2: unknown fault command \"256\""},
        {"[Drive 1]\nfault = hang identify nth 0\n", "line 2: fault setting nth needs a number from 1"},
        {"[Drive 1]\nfault = status identify sct\n", "line 2: fault setting sct needs a number from 0 to 7"},
        {"[Drive 1]\nfault = slow identify fast 3\n", "line 2: unknown fault setting \"fast\""},
        {"[Station]\nkind = usb-tester\n[Drive 1]\nfault = hang identify\n",
         "line 3: a usb-tester drive takes serial, model, capacity, present and port-word only"},
        {"[Station]\n#" + std::string(1024, 'x') + "\n", "line 2: line too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(sim::ParseStationDescription(c.text, &error));
        // Only the start of the reason is compared, so a case may leave out the tail, as the
        // capacity with too many digits does.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// A drive's fault lines become rules of its fault list, in their order; each
// action takes its own settings and defaults.
TEST(SimStationFile, FaultLinesBecomeTheDrivesFaultRules) {
    const std::string text =
        "[Drive 1]\n"
        "fault = hang vendor-out nth 3 always\n"
        "fault = refuse open error 5\n"
        "fault = status Identify sct 7 sc 0xC0 nth 2\n"
        "fault = short get-log-page bytes 100\n"
        "fault = slow 0x11 ms 2500\n"
        "fault = refuse any\n"
        "fault = short read-flash-id nth 2 bytes 512\n";
    std::string error;
    const auto d = sim::ParseStationDescription(text, &error);
    ASSERT_TRUE(d) << error;
    // The description holds just the drives written in the text, so drive 1 is at index 0 here.
    // The system disk is added when the station is built, which moves drive 1 to index 1 further
    // down.
    const std::vector<sim::FaultRule>& f = d->drives.at(0).faults;
    ASSERT_EQ(f.size(), 7u);
    EXPECT_EQ(f[0].action, sim::FaultRule::Action::Hang);
    // Command names are translated to opcodes: vendor-out is 0xC1, Identify is 0x06 in any letter
    // case, get-log-page is 0x02. A number such as 0x11 is taken as the opcode directly.
    EXPECT_EQ(f[0].opcode, 0xC1);
    EXPECT_EQ(f[0].nth, 3);
    EXPECT_TRUE(f[0].repeat);
    EXPECT_EQ(f[1].action, sim::FaultRule::Action::Fail);
    // An open is not an NVMe command, so its rule is matched by request code and not by opcode.
    EXPECT_EQ(f[1].code, sim::kOpenRequest);
    EXPECT_EQ(f[1].error, 5u);
    EXPECT_FALSE(f[1].repeat);
    EXPECT_EQ(f[2].action, sim::FaultRule::Action::Status);
    EXPECT_EQ(f[2].opcode, 0x06);
    EXPECT_EQ(f[2].sct, 7);
    EXPECT_EQ(f[2].sc, 0xC0);
    EXPECT_EQ(f[2].nth, 2);
    EXPECT_EQ(f[3].action, sim::FaultRule::Action::ShortData);
    EXPECT_EQ(f[3].opcode, 0x02);
    EXPECT_EQ(f[3].dataBytes, 100u);
    EXPECT_EQ(f[4].action, sim::FaultRule::Action::Delay);
    EXPECT_EQ(f[4].opcode, 0x11);
    EXPECT_EQ(f[4].delayMs, 2500u);
    // The word any leaves both selectors open, opcode -1 and code 0. As the line names no error,
    // the default 31 applies.
    EXPECT_EQ(f[5].opcode, -1);
    EXPECT_EQ(f[5].code, 0u);
    EXPECT_EQ(f[5].error, 31u);
    // one vendor read: the other reads of the same opcode neither fire it nor count
    EXPECT_EQ(f[6].action, sim::FaultRule::Action::ShortData);
    EXPECT_EQ(f[6].opcode, 0xC2);
    EXPECT_EQ(f[6].subOperation, 0x40);
    EXPECT_EQ(f[6].dataBytes, 512u);
    // A rule whose command names no sub-operation holds -1.
    EXPECT_EQ(f[0].subOperation, -1);
    // The rule is copied into a list of its own, so the others, above all the one for any command,
    // cannot answer in its place.
    sim::FaultList readFlashId;
    readFlashId.Add(f[6]);
    // This is the first matching call of a rule with nth 2, so it is counted but does not fire.
    // The next two differ in sub-operation or opcode and must not count. Had either done so, the
    // rule would have fired too early.
    EXPECT_FALSE(readFlashId.Match(0, 0xC2, 0x40));
    EXPECT_FALSE(readFlashId.Match(0, 0xC2, 0x52));
    EXPECT_FALSE(readFlashId.Match(0, 0xC1, 0x40));
    EXPECT_TRUE(readFlashId.Match(0, 0xC2, 0x40));

    // the built drive answers with them: the first open is refused with error 5 ...
    sim::Station station;
    sim::BuildStation(*d, station);
    ASSERT_EQ(station.Drives().size(), 2u);  // the system disk and drive 1
    // Two rules fit an open, "refuse open error 5" and the later "refuse any" with error 31.
    // Getting 5 shows that the earlier line wins.
    auto rule = station.Drives()[1]->Faults().Match(sim::kOpenRequest, -1);
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->error, 5u);
}

// Outside bytes in a reason are shown, never passed to the terminal: control
// characters, NUL and bytes above ASCII as \\xNN, a long value cut with "...".
TEST(SimStationFile, ReasonShowsGarbageBoundedAndPrintable) {
    // The length is given explicitly, because a string made from the bare literal would end at the
    // NUL and be empty.
    const std::string nul("\0", 1);
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"[Station]\n\x1b[2Jkind\x1b]0;x\x07 = 1\n", "line 2: unknown key \"\\x1B[2jkind\\x1B]0;x\\x07\" in [Station]"},
        {"[Drive 1]\ncapacity = 12" + nul + "34\n", "line 2: malformed capacity \"12\\x0034\""},
        {"#\n[\xff\xfe]\n", "line 2: unknown section [\\xFF\\xFE]"},
        {"[Drive 2]\nlocation = " + std::string(100, 'z') + "\n",
         "line 2: malformed location \"" + std::string(40, 'z') + "...\""},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(sim::ParseStationDescription(c.text, &error));
        // The whole reason is compared here, as the cut after 40 characters and the closing quote
        // are part of what is tested. The key appears with a small j in "[2j" because keys are
        // lowered before they are quoted.
        EXPECT_EQ(error, c.error);
    }
}

TEST(SimStationFile, RefusedOrMissingFileLeavesTheStationEmpty) {
    testutil::TempDir dir;
    dir.Write("bad.txt", "[Drive 1]\nmode = turbo\n");
    sim::Station station;
    std::string error;
    const std::string bad = dir.File("bad.txt").toStdString();
    EXPECT_FALSE(sim::BuildStationFromFile(bad, station, &error));
    // For a file, the parser's reason is preceded by the path.
    EXPECT_EQ(error, bad + ": line 2: mode must be ROM, MPISP or ISP");
    EXPECT_FALSE(sim::BuildStationFromFile(dir.File("none.txt").toStdString(), station, &error));
    EXPECT_EQ(error.rfind("cannot read ", 0), 0u);
    // Not even the system disk may be there: nothing is added to the station until the whole text
    // has been accepted.
    EXPECT_TRUE(station.Devices().empty());
}

TEST(SimStationFile, FileNamedByTheEnvironmentComesFirst) {
    ::setenv(sim::kStationFileVariable, "/some/Station.txt", 1);
    // The variable's value is returned as it stands, with no need for a file of that name to
    // exist.
    EXPECT_EQ(sim::StationFilePath(), "/some/Station.txt");
    ::unsetenv(sim::kStationFileVariable);
    EXPECT_EQ(sim::StationFilePath(), "");  // no Station.txt beside the test program
}

TEST(SimStationFile, SampleDescriptionIsTheBuiltInDefault) {
    testutil::TempDir dir;
    QString error;
    ASSERT_TRUE(sample::WriteSampleStation(dir.Path(), &error)) << error.toStdString();
    sim::Station fromFile;
    std::string why;
    ASSERT_TRUE(sim::BuildStationFromFile(dir.File("Station.txt").toStdString(), fromFile, &why)) << why;
    sim::Station builtIn;
    sim::BuildDefaultStation(builtIn);
    const auto a = fromFile.Drives();
    const auto b = builtIn.Drives();
    // The sizes must agree before the loop, which indexes both lists with one counter.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const sim::DriveConfig& x = a[i]->Config();
        const sim::DriveConfig& y = b[i]->Config();
        SCOPED_TRACE(y.serial);
        EXPECT_EQ(x.serial, y.serial);
        EXPECT_EQ(x.model, y.model);
        EXPECT_EQ(x.firmware, y.firmware);
        EXPECT_EQ(x.diskNumber, y.diskNumber);
        EXPECT_EQ(x.scsiPort, y.scsiPort);
        EXPECT_EQ(x.letters, y.letters);
        EXPECT_EQ(x.stack, y.stack);
        EXPECT_EQ(x.busType, y.busType);
        EXPECT_EQ(x.blockCount, y.blockCount);
        EXPECT_EQ(x.locationWord, y.locationWord);
        EXPECT_EQ(x.firmwareState.initialMode, y.firmwareState.initialMode);
        EXPECT_EQ(x.firmwareState.flashId, y.firmwareState.flashId);
        EXPECT_EQ(x.firmwareState.badBlocks, y.firmwareState.badBlocks);
        EXPECT_EQ(x.firmwareState.romRevision, y.firmwareState.romRevision);
    }
    // The loop compares drives only. This count also notices a device of another type that one of
    // the stations has and the other lacks.
    EXPECT_EQ(fromFile.Devices().size(), builtIn.Devices().size());

    // The commented-out tester, uncommented, is a valid description of four drives.
    std::string tester;
    const std::string text = sample::kSampleStationDescription;
    // Starting at the commented-out [Station] header leaves out the active sections before it,
    // which would otherwise be mixed into the tester's description.
    const size_t from = text.find("# [Station]\n");
    ASSERT_NE(from, std::string::npos);
    size_t pos = from;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        // A line starting with "# " loses those two characters, so "# [Station]" becomes
        // "[Station]". A lone "#" becomes an empty line, and other lines are kept as they are.
        tester += (line.rfind("# ", 0) == 0 ? line.substr(2) : line == "#" ? "" : line) + "\n";
        // When the last line has no newline, end is npos and adding 1 would wrap to 0 and start
        // over, so the position is set to the end of the text instead.
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    const auto d = sim::ParseStationDescription(tester, &why);
    ASSERT_TRUE(d) << why;
    EXPECT_EQ(d->kind, sim::StationDescription::Kind::PcieTester);
    EXPECT_EQ(d->drives.size(), 4u);
}

}  // namespace
