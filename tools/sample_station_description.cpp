/*
 * Holds the text of the sample simulated station and writes it out as Station.txt. The text is one
 * constant: the lines without a leading '#' describe a miniport station, and the rest is format
 * help and a disabled PCIe tester. The writer hands the constant on unchanged and reports the
 * outcome through its return value and an optional error string.
 */
#include "tools/sample_station_description.h"

#include "platform/files.h"

namespace sample {

// The literals join into one text, so each needs its own \n; losing the one after a '#' line would
// pull the next setting into that comment. The extern declaration in the header gives this const
// array external linkage; without the include it would be local to this unit.
const char kSampleStationDescription[] =
    "# The simulated station. Without this file (or with a description that is\n"
    "# refused) the program makes its built-in default station; the environment\n"
    "# variable MP_STATION_FILE names another description.\n"
    "#\n"
    "# [Station]    kind = miniport | pcie-tester, system-disk = yes | no,\n"
    "#              boards = control board models (pcie-tester), switch = 8748 | 8618\n"
    "# [Drive n]    serial, model, firmware, capacity (blocks or e.g. 256GB),\n"
    "#              flash-id (up to 8 hex bytes), mode = ROM | MPISP | ISP,\n"
    "#              rom-revision, bad-blocks (list), present = yes | no, location,\n"
    "#              fault = <refuse | status | short | slow | hang> <command>\n"
    "#              [nth N] [always] ... (a failing drive; sim/station_file.h)\n"
    "# Numbers are decimal or 0x hexadecimal; '#' or ';' starts a comment line;\n"
    "# a line holds at most 1024 characters.\n"
    "\n"
    "[Station]\n"
    "kind = miniport\n"
    "system-disk = yes\n"
    "\n"
    "[Drive 1]\n"
    "serial = QV5520SIM000001\n"
    "model = QV5520 NVMe SSD\n"
    "firmware = R0520A01\n"
    "capacity = 256GB\n"
    "flash-id = 2C C3 08 32 E6 30 00 00\n"
    "mode = ISP\n"
    "bad-blocks = 7, 901\n"
    "\n"
    "[Drive 2]\n"
    "serial = QV5520SIM000002\n"
    "\n"
    "[Drive 3]\n"
    "serial = QV5520SIM000003\n"
    "\n"
    "[Drive 4]\n"
    "serial = QV5520SIM000004\n"
    "\n"
    "# A PCIe tester with one four-slot control board and four drives: replace the\n"
    "# sections above with these (remove the leading '#').\n"
    "#\n"
    "# [Station]\n"
    "# kind = pcie-tester\n"
    "# boards = QV871\n"
    "#\n"
    "# [Drive 1]\n"
    "# serial = QV5520TST000001\n"
    "# capacity = 512GB\n"
    "#\n"
    "# [Drive 2]\n"
    "# serial = QV5520TST000002\n"
    "# mode = ROM\n"
    "#\n"
    "# [Drive 3]\n"
    "# serial = QV5520TST000003\n"
    "# mode = MPISP\n"
    "#\n"
    "# [Drive 4]\n"
    "# serial = QV5520TST000004\n"
    "# flash-id = 98 3C 98 B3 76 72\n"
    "# bad-blocks = 12, 40, 2001\n";

bool WriteSampleStationDescription(const QString& root, QString* error) {
    // Plain joining: root "out/" gives "out/Station.txt", but "out" would give "outStation.txt".
    const QString path = root + QStringLiteral("Station.txt");
    if (plat::WriteWholeFileAtomic(path, QByteArray(kSampleStationDescription))) return true;
    // error may be null, and it is left untouched on success.
    if (error) *error = QStringLiteral("cannot write %1").arg(path);
    return false;
}

}  // namespace sample
