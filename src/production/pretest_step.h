#pragma once
// The pretest step of the library MP flow: with the MPISP loader running on
// the drive it drives the pretest library through its numbered sub-steps
// (controller and flash checks, bad-block scans and counts, grade and write
// speed, system and boundary blocks, difference-address table, disk
// capacity). The results stay in the port's work buffers and parameter table
// for the ISP and info-block steps. It also serves the dump-system-block,
// erase-whole-card and same-grade-only modes, and writes the drive's old info
// block and MP information back when it fails after the erase scan started.
#include <QString>
#include <cstddef>
#include <cstdint>

class InitZelDiskThread;
struct PortContext;

// Runs the step on the worker's port; true when the pretest passed or a
// special mode ended it normally. On failure the context holds its codes.
bool RunPretestStep(InitZelDiskThread& thread);

// Reads the drive information through the library (result ignored) and sets
// bit 3 and bit 0 of the drive-setting-table word at byte 108 from bits 3 and
// 0 of drive-information byte 208.
void ReadDriveInfoPretestFlags(InitZelDiskThread& thread, uint8_t* settingTable);

// Takes the burn-in result out of the dumped info block (work buffer 11) into
// work buffer 8 and judges it; flags is the system-block flags byte.
bool ReadRdtResultFromInfoBlock(InitZelDiskThread& thread, uint8_t flags);

// The grade check: fills FlashIdTable and compares the grades of every
// present CH/CE.
bool CheckSameGrade(InitZelDiskThread& thread);

// Turns the write-time table into WriteSpeedTable and checks it against the
// minimum program speed.
bool CheckWriteSpeed(InitZelDiskThread& thread);

// Builds a bad-block list from a status map of 64 bytes per block: a 4-byte
// big-endian count of every set bit (bits 0-3), then one 4-byte entry per set
// bit while the list has room. Returns the count.
uint32_t BadBlockBitmapToList(const uint8_t* map, size_t mapLength, uint8_t* list, size_t listLength);

// ChCeBadTotals and ChCeUnitBadCounts from a count information block
// (4 channels x 4 CE x 32 bytes).
void SumBadBlockCounts(PortContext& ctx, const uint8_t* countInfo);
// The number of bad blocks a count information block holds (its 16 CH/CE groups), at most 0xFFFF.
uint16_t CountedBadBlocks(const uint8_t* countInfo);

// SpareBlocks of the port's report record = first - second (0 when the
// second is larger).
void SetSpareBlocks(PortContext& ctx, uint16_t first, uint16_t second);

// Appends the "TooMuchBad" report of the port to
// "<program folder>Log File\Port<n>_<serial>_TooMuchBad.txt".
void WriteTooMuchBadReport(const PortContext& ctx);

// Appends "Ch%d_Ce%d, " for every flagged entry of FailedChCe.
void AppendFailedChCeText(const PortContext& ctx, QString& text);
