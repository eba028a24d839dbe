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
//   present     = yes | no                   no: the slot is empty
//   location    = 0x50000                    miniport location word (bus << 16 |
//                                            device << 3 | function); default
//                                            (n + 2) << 16, tester (n + 2) << 16 | slot odd << 3
//   port-word   = 0x80A50401                 usb-tester: the port word the bridge reports
//                                            (0x80GGCCPP: board GG 0xA5-0xA7, CC ports of
//                                            the board, PP port from 1); default boards of
//                                            four ports, drive n on board 0xA5 + (n-1) / 4
//                                            and port (n-1) % 4 + 1. A USB tester drive
//                                            takes serial, model, capacity, present and
//                                            port-word only.
//
// Numbers are decimal or 0x hexadecimal. An unknown section or key, a malformed
// number, a drive numbered outside 1..8 (miniport) or beyond the tester's slots
// is an error: the description is refused with a text naming the line.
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
// The file DefaultStation() reads: MP_STATION_FILE when set, else Station.txt beside the
// executable when it exists, else empty (the built-in default).
std::string StationFilePath();

}  // namespace sim
