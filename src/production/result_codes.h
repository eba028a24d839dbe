#pragma once
// The result vocabulary of a port: the step that ran last (StepCode), its
// failure (ErrorCode, 0 = pass), a detail (SubCode) and the first two bytes
// of the pretest library's status table after a failed library call
// (LibraryCallIndex, LibraryReturnCode). One set of texts serves the worker's
// final progress text, the report line, the line host and the report windows.
#include <QString>
#include <cstdint>

namespace stepcode {
inline constexpr uint8_t kInitMemory = 0x01;
inline constexpr uint8_t kForceRom = 0x10;
inline constexpr uint8_t kUnlockRsa = 0x11;
inline constexpr uint8_t kDownloadMpisp = 0x20;
inline constexpr uint8_t kDownloadWdMpisp = 0x21;
inline constexpr uint8_t kPretest = 0x30;
inline constexpr uint8_t kCheckRdt = 0x31;
inline constexpr uint8_t kDownloadIsp = 0x40;
inline constexpr uint8_t kWriteInfoBlock = 0x50;
inline constexpr uint8_t kWriteMpInfo = 0x51;
inline constexpr uint8_t kDownloadEfuse = 0x52;
inline constexpr uint8_t kWriteEfuse = 0x53;
inline constexpr uint8_t kWriteProductionFlag = 0x54;
inline constexpr uint8_t kCompareMpInfo = 0x55;
inline constexpr uint8_t kCompareInfoMpInfo = 0x56;
inline constexpr uint8_t kResetCpu = 0x60;
inline constexpr uint8_t kIspMode = 0x61;
inline constexpr uint8_t kQc = 0x62;
inline constexpr uint8_t kUpdateDeviceInfo = 0x63;
inline constexpr uint8_t kCopyCompare = 0x64;
inline constexpr uint8_t kCheckPcieLane = 0x65;
inline constexpr uint8_t kSetPsidMsid = 0x66;
inline constexpr uint8_t kClearSmart = 0x70;
inline constexpr uint8_t kEraseSystemBlock = 0x71;
inline constexpr uint8_t kCheckSameGrade = 0x72;
// A flow this build does not hold yet was asked for (not one of the printed codes).
inline constexpr uint8_t kFlowNotAvailable = 0x7F;
inline constexpr uint8_t kTimeOut = 0xF0;
}  // namespace stepcode

namespace errorcode {
inline constexpr uint8_t kPass = 0x00;
inline constexpr uint8_t kMallocMem = 0x01;
inline constexpr uint8_t kCheckRunMode = 0x02;
inline constexpr uint8_t kFlashConnect = 0x08;
inline constexpr uint8_t kGenerateChCe = 0x09;
inline constexpr uint8_t kTranAdj = 0x0C;
inline constexpr uint8_t kResetCpu = 0x1D;
inline constexpr uint8_t kIdentify = 0x24;
inline constexpr uint8_t kReadDriveInfo = 0x25;
inline constexpr uint8_t kRdtTProg = 0x41;
inline constexpr uint8_t kTimeIsUp = 0x90;
inline constexpr uint8_t kLaneMismatch = 0xB0;
// Paired with stepcode::kFlowNotAvailable.
inline constexpr uint8_t kFlowNotAvailable = 0xFE;
}  // namespace errorcode

// The codes of one port's outcome and what the texts need besides them.
struct PortResultCodes {
    uint8_t StepCode = 0;
    uint8_t ErrorCode = 0;
    uint8_t SubCode = 0;
    uint8_t LibraryReturnCode = 0;
    uint8_t TProgFailKind = 0;
    uint8_t LaneResult = 0;
    uint8_t ProgramRdt = 0;
    int32_t PCIeLaneIndex = 0;
    const uint8_t* FailedChCe = nullptr;  // 16 flags (CH x 4 + CE), or null
};

// "Init Memory Fail(01)" ...; "Unkown Fail(XX)" for a step not in the table.
QString StepProgressText(uint8_t step);
// "STEP : Init Memory Fail (0x01)\r\n" ...; "STEP : Unkown Fail (0xXX)\r\n" otherwise.
QString StepReportText(uint8_t step);
// The report window's error text; "ERROR : (0xXX)" for an unlisted code.
QString ErrorReportText(uint8_t error, uint8_t tprogFailKind);
// The error part of the progress text with its additions; "(XX/SS.RR)" for an unlisted code.
QString ErrorProgressText(const PortResultCodes& codes);
// "Ch%d_Ce%d, " for every flagged entry.
QString FailedChCeList(const uint8_t* failedChCe16);
// The final text of a failed port: step progress text followed by the error progress text.
QString FailureText(const PortResultCodes& codes);
// The final text of a passed flow that ends in the MP-flow pass text.
QString PassText(const char* fwRevision17, uint16_t pretestBad, uint16_t spareBlocks);
// The pass text of the single-purpose steps (0x70, 0x62, 0x71, 0x72), empty for others.
QString SinglePurposePassText(uint8_t step);

// Table access for the reference views: true when the code is listed.
bool IsListedStepCode(uint8_t step);
bool IsListedErrorCode(uint8_t error);
