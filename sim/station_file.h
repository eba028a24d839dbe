#pragma once
// The station description: a small text file that says what the simulated
// station holds. Without one the built-in default station is made.
//
// Format (one setting a line; "#" or ";" starts a comment line; section and
// key names are matched without regard to case; values are trimmed):
//
//   [Station]
//   kind        = miniport | pcie-tester | usb-tester   (default miniport)
//   system-disk = yes | no                   SATA system disk 0, c: (default yes)
//   boards      = QV871, QV871               pcie-tester: control board models
//                                            ("QV870" is an 8-slot board, others 4)
//   switch      = 8748 | 8618                pcie-tester: PLX 8618 is the 12-slot
//                                            tester without boards (default 8748)
//
//   [Drive 1]                                one section per drive, numbered from 1:
//                                            the miniport's drive n is disk n and SCSI
//                                            port n + 1; the tester's drive n sits in
//                                            slot n - 1 (disk n, SCSI port n + 1); the
//                                            USB bridge tester's drive n is disk n on
//                                            port n of the tester hub
//   serial      = QV5520SIM000001            at most 20 characters
//   model       = QV5520 NVMe SSD            at most 40 characters
//   firmware    = R0520A01                   firmware revision, at most 8 characters
//   capacity    = 500118192 | 256GB          logical blocks of 512 bytes, or decimal
//                                            gigabytes (IDEMA block count)
//   flash-id    = 2C C3 08 32 E6 30 00 00    up to 8 hexadecimal bytes
//   mode        = ROM | MPISP | ISP          run mode at power-on
//   rom-revision = 0240                      what the ROM code reports
//   bad-blocks  = 7, 901                     factory bad blocks (may be empty)
//   erase-bad-blocks = 13                    blocks whose erase fails in the pretest
//   present     = yes | no                   no: the slot is empty
//   location    = 0x50000                    miniport location word (bus << 16 |
//                                            device << 3 | function); default
//                                            (n + 2) << 16, tester (n + 2) << 16 | slot odd << 3
//   fault       = hang vendor-out nth 40     a fault the drive shows (repeatable, one rule
//                                            a line; see "Faults" below)
//   port-word   = 0x80A50401                 usb-tester: the port word the bridge reports
//                                            (0x80GGCCPP: board GG 0xA5-0xA7, CC ports of
//                                            the board, PP port from 1); default boards of
//                                            four ports, drive n on board 0xA5 + (n-1) / 4
//                                            and port (n-1) % 4 + 1. A USB tester drive
//                                            takes serial, model, capacity, present and
//                                            port-word only.
//
// Faults: fault = <action> <command> [nth N] [always] [error N] [sct N] [sc N]
// [bytes N] [ms N]. The action is what the drive does with the matching request:
//   refuse   the request fails with platform error `error` (default 31) unrun
//   status   an NVMe command completes with status `sct`/`sc` (default 0/0x02) unrun
//   short    the command runs but returns only `bytes` bytes of data (default 0)
//   slow     the drive takes `ms` milliseconds (default 10000); beyond the
//            command's own time-out the request fails with 121
//   hang     the drive never answers: the request ends (995) only when the
//            program cancels it (the run's fail time-out) or the drive loses power
// The command is an NVMe opcode by name (identify, get-log-page, set-features,
// get-features, fw-download, fw-commit, format, vendor-none, vendor-out,
// vendor-in) or number (0 to 255), the one vendor read "read-flash-id" (vendor-in
// with operation 0x40, the flash-ID block), "open" (the opening of the drive) or
// "any" (every request). The rule fires on the Nth matching request counted from the
// program's start (nth, default 1; the scan at start-up sends requests too) and,
// with "always", on every later one.
//
// Numbers are decimal or 0x hexadecimal. A line may hold at most 1024
// characters and the file at most 64 KiB. An unknown section or key, a malformed
// number, a drive numbered outside 1..8 (miniport) or beyond the tester's slots
// is an error: the description is refused with a text naming the line.
#include "sim/faults.h"
#include "sim/station.h"

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct DriveDescription {
    int number = 0;  // from 1
    bool present = true;
    uint32_t portWord = 0;          // usb-tester; 0: the default
    bool firmwareKeysSet = false;   // keys a USB tester drive does not take
    DriveConfig config;
    std::vector<FaultRule> faults;  // added to the drive's fault list when it is built
};

struct StationDescription {
    enum class Kind { Miniport, PcieTester, UsbTester };
    Kind kind = Kind::Miniport;
    bool systemDisk = true;
    bool plx8618 = false;
    std::vector<std::string> boards;
    std::vector<DriveDescription> drives;  // in the order of their numbers
};

inline constexpr const char* kStationFileVariable = "MP_STATION_FILE";
inline constexpr const char* kStationFileName = "Station.txt";

// Parses a description; nullopt with *error set (line number and reason) when it is refused.
std::optional<StationDescription> ParseStationDescription(const std::string& text, std::string* error);
// Fills station with what the description holds.
void BuildStation(const StationDescription& description, Station& station);
// Reads, parses and builds; false with *error when the file cannot be read or is refused
// (the station is left untouched then).
bool BuildStationFromFile(const std::string& path, Station& station, std::string* error);
// Why the description DefaultStation() read was refused; empty when it was used
// or there was none.
std::string StationDescriptionRefusal();
void NoteStationDescriptionRefusal(const std::string& why);
// The file DefaultStation() reads: MP_STATION_FILE when set, else Station.txt beside the
// executable when it exists, else empty (the built-in default).
std::string StationFilePath();

}  // namespace sim
