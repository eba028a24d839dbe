// Report-status texts: any result record (codes, tables and counts as a
// damaged or foreign record holds them) gives bounded texts.
#include "fuzz/fuzz_support.h"
#include "info/report_status_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const bool byPlane = in.Bit();
    PortResultRecord r;
    in.Fill(&r, sizeof r);
    FUZZ_CHECK(info::ReportPassText(r, byPlane).size() <= info::kFailReportLimit);
    FUZZ_CHECK(info::ReportFailText(r, byPlane).size() <= info::kFailReportLimit);
    info::GoodBlockSummary(r);
    info::BadBlockTables(r, byPlane);
    info::BurnInFailDescription(r.RdtFailFlags);
    info::WriteSpeedTableText(r);
    info::FlashIdTableText(r);
    info::DieMapText(r);
    info::ShallowEraseTableText(r);
    info::LibraryCallDescription(r, byPlane);
    return 0;
}
