// The light-switch CSV: any file is read or refused, and the table it leaves
// fits the 4096-byte option image and writes back to text.
#include <vector>

#include "config/light_switch_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Write(QStringLiteral("Config/F_LightSwitch.csv"), fuzz::Bytes(data, size));
    LightSwitchTable table;
    LoadLightSwitchTable(QStringLiteral("F"), table, {});
    std::vector<uint8_t> image(4096, 0);  // exactly the image: a write past it is caught
    ApplyLightSwitchTable(image.data(), table);
    LightSwitchCsvText(table);
    return 0;
}
