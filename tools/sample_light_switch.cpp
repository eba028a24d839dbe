/*
 * Produces a matching pair of files from the text table below: the CSV and the 4096-byte image
 * that holds its values. The text is first stored without a checksum line, parsed back from disk
 * and applied to a zeroed image. The checksum of that image then goes into the final CSV, so the
 * CSV is written twice and the image once in between.
 */
#include "tools/sample_light_switch.h"

#include <QDir>
#include <QFile>

#include "config/light_switch_file.h"
#include "hardware/checksum_helpers.h"
#include "platform/files.h"

namespace sample {

// A row such as "PCIe,0,200h" sets the base for the options after it. An option row gives name,
// value, notation, offset from that base, first bit, bit count, control, number of choices and the
// choices. The number must match the list that follows, as in 3 for Gen1 to Gen3. Model Name takes
// 320 bits, 40 bytes from A0h, so Firmware Tag can begin right behind it at C8h.
const char kSampleLightSwitchCsv[] =
    "ZEL-5520-CID-V1.00,,,\r\n"
    "UART,0,180h,\r\n"
    "1,OutputUART,1h,hex,2h,0,1,check,2,0h/Disable,1h/Enable,\r\n"
    "1,Fix Mode Erase Count,1000,dec,50h,0,16,text,0,\r\n"
    "1,PE Cycle,3000,dec,54h,0,32,text,0,\r\n"
    "PCIe,0,200h,\r\n"
    "1,PCI Vendor ID,1AB5h,hex,0h,0,16,text,0,\r\n"
    "1,PCI Device ID,5520h,hex,2h,0,16,text,0,\r\n"
    "1,Maximum Link Speed,3h,hex,14h,0,4,drop,3,1h/Gen1,2h/Gen2,3h/Gen3,\r\n"
    "1,Maximum Link Width,4h,hex,14h,4,3,drop,3,1h/x1,2h/x2,4h/x4,\r\n"
    "1,Active State Power Management Support,2,dec,15h,2,2,drop,4,0/No,1/L0s,2/L1,3/L0s & L1,\r\n"
    "1,Clock Power Management,0h,hex,16h,2,1,check,2,0h/Disable,1h/Enable,\r\n"
    "1,ASPM PM L1.2 Supported,1h,hex,20h,2,1,check,2,0h/Disable,1h/Enable,\r\n"
    "1,ASPM PM L1.1 Supported,1h,hex,20h,3,1,check,2,0h/Disable,1h/Enable,\r\n"
    "1,PCI Subsystem Vendor ID,1AB5h,hex,30h,0,16,text,0,\r\n"
    "1,PCI Subsystem ID,0001h,hex,32h,0,16,text,0,\r\n"
    "1,Completion Timeout Range,Ah,hex,38h,4,4,text,0,\r\n"
    "1,Replay Timer,ABCh,hex,3Ah,8,12,text,0,\r\n"
    "NVMe,0,240h,\r\n"
    "1,Number of Power States,4,dec,7h,0,8,text,0,\r\n"
    "1,Autonomous Power State Transition,1h,hex,8h,0,1,check,2,0h/Disable,1h/Enable,\r\n"
    "1,Warning Temperature (K),354,dec,Ah,0,16,text,0,\r\n"
    "1,Critical Temperature (K),358,dec,Ch,0,16,text,0,\r\n"
    "1,Host Memory Buffer,1,dec,Eh,1,1,check,2,0/Disable,1/Enable,\r\n"
    "1,PS4 Max Power,800,dec,68h,0,16,drop,3,500/5 W,800/8 W,1000/10 W,\r\n"
    "1,Pre-CR,0,dec,76h,0,1,check,2,0/Disable,1/Enable,\r\n"
    "1,Vendor Specific ID,1122334455667788h,hex,90h,0,64,text,0,\r\n"
    "1,Model Name,ZEL NVMe SSD,str,A0h,0,320,text,0,\r\n"
    "1,Firmware Tag,Z5520,str,C8h,0,64,text,0,\r\n"
    "Thermal,0,380h,\r\n"
    "1,Thermal throttle,1h,hex,10h,0,1,check,2,0h/Disable,1h/Enable,\r\n"
    "1,Throttle Step,2h,hex,11h,12,2,drop,4,0h/Off,1h/Light,2h/Medium,3h/Heavy,\r\n";

bool WriteSampleLightSwitch(const QString& root, QString* error) {
    auto fail = [&](const QString& what) {
        if (error) *error = QStringLiteral("cannot write %1").arg(what);
        return false;
    };
    const QString csv = root + QStringLiteral("Config/Default_LightSwitch.csv");
    const QString bin = root + QStringLiteral("Firmware/LightSwitch5520.bin");
    // The results are not looked at here; a folder that could not be made shows up as a failed
    // write below.
    QDir().mkpath(root + QStringLiteral("Config"));
    QDir().mkpath(root + QStringLiteral("Firmware"));
    if (!plat::WriteWholeFileAtomic(csv, QByteArray(kSampleLightSwitchCsv))) return fail(csv);

    LightSwitchTable table;
    if (!ParseLightSwitchCsv(csv, table, {})) return fail(csv);
    // Starting from zeros gives every byte that no option covers a fixed value, so the checksum is
    // the same on each run.
    QByteArray image(kLightSwitchImageSize, '\0');
    ApplyLightSwitchTable(reinterpret_cast<uint8_t*>(image.data()), table);
    const uint16_t crc = Crc16(reinterpret_cast<const uint8_t*>(image.constData()), kLightSwitchImageSize, 0);
    // The image is stored before the CSV gets its checksum. If this write fails, the CSV is left
    // without a CRC line and does not vouch for an image that is not there.
    if (!plat::WriteWholeFileAtomic(bin, image)) return fail(bin);
    if (!SaveLightSwitchCsv(csv, table, crc, {})) return fail(csv);
    return true;
}

}  // namespace sample
