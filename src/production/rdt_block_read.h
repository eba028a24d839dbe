#pragma once
// The window's burn-in block read: one drive is forced into ROM mode, given
// the MPISP loader, and the flash is searched for the first page that starts
// with "RDT@"; that page and the pages after it fill a buffer of the station's
// burn-in result size, which is kept in "RDT File\tempRDT.bin". The drive is
// reset without the force flag at the end. Every failure ends it quietly.
#include <QString>
#include <cstdint>

class QV5520RN;

// The largest burn-in result size the read takes (KiB); a larger setting is refused.
inline constexpr uint32_t kRdtBlockReadMaxKb = 16384;
// Failed page reads after the signature page before the read gives up.
inline constexpr int kRdtBlockReadMaxFailedPages = 16;

// True when the file was written. `mpispPath` is the loader image (at most
// 0x20000 bytes), `outPath` the file to write.
bool ReadRdtBlockFromFlash(QV5520RN& drive, uint32_t resultSizeKb, const QString& mpispPath, const QString& outPath);
