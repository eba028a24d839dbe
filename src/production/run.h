#pragma once
// What the workers of one run read besides their port's context and the
// settings snapshot: taken on the GUI thread at the run start, shared
// read-only, never changed while the run lasts. A worker reads these, never
// the globals they were taken from (the window may load other images, accept
// other barcodes or roll the dump folder over while workers run).
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "production/export_digests.h"
#include "production/firmware_images.h"
#include "production/port_context.h"
#include "production/port_map_entry.h"

// The image slots identical across ports, made once per run from its loaded
// images (each slot zero after its image) and shared read-only by its
// workers. Each port keeps its own lengths of them (PortImageSlots): a port
// sends as much of a slot as its length says, and none of a slot its run does
// not use.
struct RunImageSlots {
    uint8_t BootIspA1[portbuf::kBootIsp];
    uint8_t BootIspA2[portbuf::kBootIsp];
    uint8_t MpispImage[portbuf::kMpisp];
    uint8_t SecondMpispImage[portbuf::kMpisp];
    uint8_t ThirdMpispImage[portbuf::kMpisp];
    uint8_t SeedTable[portbuf::kSeedTable];
    uint8_t SpiImage[portbuf::kSpiImage];
};

// The slots of the images (GUI thread, run start); null when there is no
// memory for them.
std::shared_ptr<const RunImageSlots> MakeRunImageSlots(const FirmwareImageBuffers& images);

struct RunInputs {
    // The images and tables loaded for the run.
    FirmwareImageBuffers images;
    // The slots made from them that the ports send (never null once taken).
    std::shared_ptr<const RunImageSlots> imageSlots;
    // The barcode dialog's serial numbers (NUL-terminated, space-filled), when it accepted them.
    bool barcodeAccepted = false;
    std::array<std::array<char, 21>, kPortCount> barcodeSerials{};
    // The day's test-result folder the workers write their dumps into.
    QString dumpFolder;
    // The digests of the files the run start's export wrote, which the
    // workers read back to flash.
    RecordedDigests digests;
    // The run was started by the command line's "/s".
    bool autoStart = false;
};

// The masks that the workers of one run and its controller share (bit n =
// port n, or drive letter n from A:); each an atomic.
struct RunMasks {
    // Ports whose worker was started and has not ended. Changed only under
    // the named mutex "ThreadMap" (a worker clears its bit; the forced
    // cut-off clears it whole).
    std::atomic<uint32_t> RunningPortMask{0};
    // Ports whose drive waits for a power-cycle bring-up instead of a CPU
    // reset; the finish brings them up, a Restart forgets them.
    std::atomic<uint32_t> BringUpPortMask{0};
    // Drive letters in use, taken at the run start; a format reserves its
    // letter here (under the named mutex "ThreadFormat").
    std::atomic<uint32_t> DriveLetterMask{0};
};

struct BarcodeScans;
// The inputs as the run start takes them (GUI thread) from the run
// controller's loaded images and barcode scans.
std::shared_ptr<const RunInputs> TakeRunInputs(const FirmwareImageBuffers& images, const BarcodeScans& barcodes);

// A port's request and result for the line host.
struct Rs232PortRequestEntry {
    uint32_t PortFlag;
    uint8_t ResultCode;
    uint8_t Reserved[3];
};
static_assert(sizeof(Rs232PortRequestEntry) == 8);

// The flags and clocks of one run, owned by the run controller (RunController::CurrentRun)
// and made new by every start that gets going; they stay for a look after
// the finish until the next start.
struct RunFlags {
    uint8_t ForceStopFlag = 0;        // the fail time-out expired
    uint8_t CutOffDoneFlag = 0;       // the forced cut-off was taken
    int32_t RunElapsedSeconds = 0;
    char ElapsedTimeText[32] = {};
    Rs232PortRequestEntry Rs232PortRequest[kPortCount] = {};
    // What kind of run this is: the QC-only run, the firmware update, the
    // burn-in read-back (its workers read the burn-in result, nothing else).
    uint8_t QcRunFlag = 0;
    uint8_t FfuRunFlag = 0;
    uint8_t ReadRDTResultRun = 0;
};
