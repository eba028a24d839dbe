#pragma once
// Reading burn-in results outside the flows: the direct read of one port's
// block through the pretest library (GUI thread), and the end of a
// read-burn-in run that leaves every port's block for the burn-in pages.
#include <QString>
#include <cstdint>
#include <functional>

// What the direct read leaves for the burn-in page.
class PortRecords;
class RdtResultStore;
struct FirmwareImageBuffers;

struct RdtReadBackResult {
    bool ok = false;
    QString failText;         // red in Edit_RDTResult; empty when nothing is to be shown
    QString firmwareVersion;  // Edit_RDTFWVer after a read (8 characters of the drive information)
};

// Reads the port's block (kRdtBlockSize bytes) through the pretest library:
// rescans the library's devices, finds the port identifier among them, loads the
// images of the flash part into images (the run controller's loaded set), runs
// the library's steps and the report call, writes
// the block, the debug tables and the status table to "RDT File", resets the
// drive and closes the library's drives. processEvents keeps the window alive
// between the long steps (may be empty).
RdtReadBackResult ReadRDTResultFromDrive(int port, uint32_t portId, uint8_t* block, const QString& flashPartName,
                                         FirmwareImageBuffers& images,
                                         const std::function<void()>& processEvents = {});

// The window side of a read-burn-in run (the burn-in pages).
class RdtReadRunWindow {
public:
    virtual ~RdtReadRunWindow() = default;
    // The stored copies are in place: show the chosen port's copy, put the buttons back.
    virtual void ReadRunFinished() = 0;
    // The run start found no drive: put the power, start and page controls back.
    virtual void ReadRunFoundNoDrive() = 0;
};
void SetRdtReadRunWindow(RdtReadRunWindow* window);

// The run finish of a read-burn-in run, once no worker runs (GUI thread): copies
// each port's block and read record (ports in workerPortMask) from the run's records
// into the stored copies (the run controller's store), sets the store's EightPortReadDone and
// lets the window show the copies (the read-back mode was the run's and ends with it).
void FinishRdtReadRun(uint32_t workerPortMask, const PortRecords& records, RdtResultStore& store);
// The run start of a read-burn-in run found no drive: lets the window put its
// controls back.
void RdtReadRunFoundNoDrive();
