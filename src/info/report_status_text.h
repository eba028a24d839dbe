#pragma once
// The texts of the report status window: what one port's result record says
// about its last run. A passed port gets its bad-block summary; a failed port
// gets its step and error lines, the extra tables some errors call for and the
// description of the pretest-library call that failed. No widgets here.
#include <QString>
#include <cstdint>

#include "production/port_context.h"

namespace info {

// The record holds bad-block counts for at most this many planes; a larger
// plane count (a byte of the drive's parameter table) is shown as it is, but
// only the planes the record holds are listed.
inline constexpr uint32_t kReportPlanes = 4;
// The fail report's text is at most 64 KiB.
inline constexpr qsizetype kFailReportLimit = 64 * 1024;

// The whole memo text of a passed port.
QString ReportPassText(const PortResultRecord& r, bool showBadBlockByPlane);
// The whole memo text of a failed port: step line, error line, the error's
// extras and, with a sub code, the library call's description.
QString ReportFailText(const PortResultRecord& r, bool showBadBlockByPlane);

// The pieces, each as the report shows it.
// "Current Device Good Block ..." from the first six bytes of the CH/CE area.
QString GoodBlockSummary(const PortResultRecord& r);
// The total bad-block grid, and with showBadBlockByPlane one grid per plane.
QString BadBlockTables(const PortResultRecord& r, bool showBadBlockByPlane);
// "\r\nRDT Fail Description:" and the names of the set failure bits.
QString BurnInFailDescription(uint16_t rdtFailFlags);
QString WriteSpeedTableText(const PortResultRecord& r);
QString FlashIdTableText(const PortResultRecord& r);
// The dies flagged in the CH/CE area, as a list and as a map.
QString DieMapText(const PortResultRecord& r);
QString ShallowEraseTableText(const PortResultRecord& r);
// The description lines of the failed library call named by the sub code
// (header line and the return code's line); empty for a sub code without a row.
QString LibraryCallDescription(const PortResultRecord& r, bool showBadBlockByPlane);

}  // namespace info
