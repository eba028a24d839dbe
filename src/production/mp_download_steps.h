#pragma once
// The step functions of the library MP flow that take a drive to its ISP
// firmware with its tables: MPISP download (and the second MPISP download of
// the Halcyon edition), ISP download, info-block write, MP-information write,
// CPU reset, ISP-mode check and the two read-back compares. Each runs on the
// port's worker, returns true on success and, on failure, has set ErrorCode
// (and SubCode, and the library codes after a failed library call); the
// caller has set StepCode.
#include <cstdint>

class InitZelDiskThread;

bool DownloadMpispStep(InitZelDiskThread& t);
// Loads an MPISP image through the vendor packet download (the drive is
// forced into its ROM code first when it runs MPISP or ISP).
bool DownloadMPISPBySmallPacket(InitZelDiskThread& t, const uint8_t* image, uint32_t length, int packetSize);
bool DownloadWdMpispStep(InitZelDiskThread& t);
// True when the drive's MP information asks to keep the burn-in result and the
// drive does not run the burn-in firmware.
bool ReadKeepRdtFlag(InitZelDiskThread& t);
bool DownloadIspStep(InitZelDiskThread& t);
bool WriteInfoBlockStep(InitZelDiskThread& t);
bool WriteMpInfoStep(InitZelDiskThread& t);
bool ResetCpuStep(InitZelDiskThread& t);
bool CheckIspModeStep(InitZelDiskThread& t);
// Read-backs: the MP-information block signature, and both info-block copies'
// option-table signature.
bool CompareMPInfoData(InitZelDiskThread& t);
bool CompareInfoBlockCopies(InitZelDiskThread& t);
bool CheckMPInfoAndInfoBlockData(InitZelDiskThread& t);

// Error codes of this flow that the result-code table does not name.
namespace mpflowerror {
inline constexpr uint8_t kCheckRunMode = 0x02;
inline constexpr uint8_t kGlobEraseCount = 0x03;
inline constexpr uint8_t kPacketDownload = 0x04;
inline constexpr uint8_t kNotMpispMode = 0x05;
inline constexpr uint8_t kDownloadIsp = 0x16;
inline constexpr uint8_t kInfoBlockSize = 0x17;
inline constexpr uint8_t kInfoBlockMemory = 0x18;
inline constexpr uint8_t kDataTypeMemory = 0x19;
inline constexpr uint8_t kInfoBlockBuild = 0x1A;
inline constexpr uint8_t kInfoBlockSave = 0x1B;
inline constexpr uint8_t kWriteMpInfo = 0x1C;
inline constexpr uint8_t kResetCpu = 0x1D;
inline constexpr uint8_t kNotIspMode = 0x1E;
inline constexpr uint8_t kReadDriveInfo = 0x25;
inline constexpr uint8_t kInfoCheckSum = 0x28;
inline constexpr uint8_t kReadFlashId = 0x30;
inline constexpr uint8_t kWriteRam = 0x3A;
inline constexpr uint8_t kReadRam = 0x3B;
inline constexpr uint8_t kWdMpispData = 0x3C;
inline constexpr uint8_t kDownloadEfuseKey = 0x42;
inline constexpr uint8_t kProgramEfuseKey = 0x43;
inline constexpr uint8_t kProductionFlag = 0x44;
inline constexpr uint8_t kReadFlashPage = 0x45;
inline constexpr uint8_t kMpInfoSignature = 0x46;
inline constexpr uint8_t kInfoBlockSignature = 0x47;
// The PSID/MSID write has no code of its own in the result table: it gets one
// so that its failure never reads as a pass.
inline constexpr uint8_t kWritePsid = 0x48;
// Sub code of the vendor-command failures of the flow.
inline constexpr uint8_t kVendorSubCode = 0xF0;
// Sub code of an ISP package file that differs from what the run start wrote.
inline constexpr uint8_t kPackageChanged = 0xF1;
}  // namespace mpflowerror
