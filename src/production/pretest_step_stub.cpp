// The pretest step until its own file lands: the least that the later steps
// need of it (the controller revision from the ROM-code tag and the parameter
// table from the drive-setting table), through the pretest library.
#include <QString>

#include "hardware/pretest_library.h"
#include "production/mp_flow_support.h"
#include "production/port_worker.h"
#include "production/pretest_step.h"

bool RunPretestStep(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    const auto& api = PretestLibraryApi;
    t.ShowStepText(QStringLiteral("Check IC ROM"), 9, true);
    mpflow::Trace(t, "       <1>ZelPtestReadRomVersion()\r\n");
    uint8_t rom[512] = {};
    uint8_t tag = 0;
    if (!api.ZelPtestReadRomVersion || api.ZelPtestReadRomVersion(c.LibraryHandle, rom, 1, &tag, t.StatusTable()) == 0)
        return mpflow::LibraryFail(t, 0x23, 0x04);
    if (tag & 1) {
        c.ControllerIsA1 = 1;
        c.MpInfo.at(mpinfo::kChipVersion)[0] = 0xAB;
    } else if (tag & 2) {
        c.ControllerIsA1 = 0;
        c.MpInfo.at(mpinfo::kChipVersion)[0] = 0xAC;
    }
    t.ShowStepText(QStringLiteral("Tran Database to ParamTable"), 30, true);
    mpflow::Trace(t, "       <10>ZelPtestTranDriveSettingTableToParamTable()\r\n");
    if (!api.ZelPtestTranDriveSettingTableToParamTable ||
        api.ZelPtestTranDriveSettingTableToParamTable(c.LibraryHandle, c.DriveSettingTable, c.ParamTable,
                                                      t.StatusTable()) == 0)
        return mpflow::LibraryFail(t, 0x0A, 0x09);
    return !t.CheckAbort();
}
