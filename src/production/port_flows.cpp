/*
 * Decides which flow a port runs, in two steps. ChooseFlowEntry takes the first table row whose
 * test holds for the port's options and station settings, then FlowOfEntry picks that row's
 * library or firmware variant.
 */
#include "production/port_flows.h"

#include "production/port_worker.h"

const PortFlowTable& SystemPortFlows() {
    using C = const PortContext&;
    using S = const __SYSTEM_INI&;
    // Row order is priority: with both ReadRdtMode and QcOnlyMode set, the burn-in read wins. The
    // MP row accepts everything, so a row placed after it would never be reached.
    static const PortFlowTable table{
        {FlowRow::ReadRdt, "burn-in read", [](C c, S) { return c.ReadRdtMode != 0; }, RunRdtCheckFlow,
         RunFirmwareRdtCheckFlow, true},
        {FlowRow::QcOnly, "QC", [](C c, S) { return c.QcOnlyMode != 0; }, RunQcOnlyFlow, nullptr},
        {FlowRow::ClearSmart, "clear SMART", [](C c, S) { return c.ClearSmartMode != 0; }, RunClearSmartFlow, nullptr},
        {FlowRow::EraseSysBlock, "erase system block", [](C c, S) { return c.EraseSysBlockMode != 0; },
         RunEraseSysBlockFlow, RunFwEraseSysBlockFlow},
        {FlowRow::DumpSysBlock, "dump system block", [](C c, S) { return c.DumpSysBlockMode != 0; }, RunLibraryMpFlow,
         RunFwDumpSysBlockFlow},
        {FlowRow::SerialChange, "serial number change", [](C, S s) { return s.ENSNINDICATOR != 0; },
         RunSerialChangeFlow, nullptr},
        {FlowRow::FirmwareUpdate, "firmware update", [](C c, S) { return c.FirmwareUpdateMode != 0; },
         RunFirmwareUpdateFlow, nullptr},
        {FlowRow::DownloadSpi, "SPI download", [](C c, S) { return c.DownloadSpi != 0; }, RunSpiDownloadFlow,
         RunFwSpiDownloadFlow},
        {FlowRow::Mp, "MP", [](C, S) { return true; }, RunLibraryMpFlow, RunFirmwarePretestMpFlow},
    };
    return table;
}

PortFlowEntry& FlowEntryOf(PortFlowTable& table, FlowRow row) {
    for (PortFlowEntry& e : table)
        if (e.row == row) return e;
    // The table must not be empty, since back() on an empty vector is undefined.
    return table.back();
}

const PortFlowEntry& FlowEntryOf(const PortFlowTable& table, FlowRow row) {
    // Casting const away is sound here because the search only reads and the result is returned as
    // const again.
    return FlowEntryOf(const_cast<PortFlowTable&>(table), row);
}

const PortFlowEntry& ChooseFlowEntry(const PortFlowTable& table, const PortContext& ctx, const __SYSTEM_INI& station) {
    // A row without a test counts as chosen.
    for (const PortFlowEntry& e : table)
        if (!e.chosen || e.chosen(ctx, station)) return e;
    return table.back();
}

FlowRow ChoosePortFlowRow(const PortContext& ctx, const __SYSTEM_INI& station) {
    return ChooseFlowEntry(SystemPortFlows(), ctx, station).row;
}

PortFlow FlowOfEntry(const PortFlowEntry& entry, const __SYSTEM_INI& station) {
    // With EnableFWPretest 0 and ReadRDTByMP 1, the burn-in read row gives its firmware flow,
    // while the other rows keep their library flow.
    const bool firmware = station.EnableFWPretest != 0 || (entry.firmwareWhenReadRdtByMp && station.ReadRDTByMP != 0);
    return firmware ? entry.firmware : entry.library;
}
