#pragma once
// The texts made from a burn-in result block: what the burn-in result page
// shows (summary, settings list, detail memo, bad-count table), the report
// file written straight from a block, and the shorter lines of the 8-port
// page. Pure functions; the pages put the texts into their controls.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>
#include <vector>

class QV5520RN;

struct RdtSummaryText {
    bool pass = false;           // error word 0
    QString result;              // "RDT Pass" or "RDT Fail:<reasons>"
    QString errorCode;           // "0x%04X"
    QString totalFail, programFail, eraseFail, readFail;
    QString runTime;             // "%d:%02d:%02d"
    QString maxTemperature;      // "%2d'C"
};
RdtSummaryText RdtSummary(const uint8_t* block);

// The 14 (caption, value) rows of the settings list.
std::vector<std::pair<QString, QString>> RdtSettingRows(const uint8_t* block);

struct RdtDetailText {
    QStringList memoChunks;          // each added to the memo as it stands (lines split by CR LF)
    QString countText;               // Edit1: the block's total fail count, not limited
    int badCounts[4][4] = {};        // [CH][CE] of the listed entries (CH or CE above 3 not counted)
};
// uniqueIds: the port's 16 flash unique IDs of 16 bytes (entry CE*4 + CH), or
// null when they are not shown.
RdtDetailText RdtDetail(const uint8_t* block, const uint8_t* uniqueIds);

// The report file's whole content (CR LF line ends); extraLine may be empty.
QByteArray RdtReportText(const uint8_t* block, const QString& extraLine);
// Writes it to "RDT File\<serial>_RDT.txt" named after the drive's cached
// serial number; nothing when the controller or block is missing or the file
// cannot be written.
void WriteRDTReportText(QV5520RN* controller, const uint8_t* block, const QString& extraLine);

// The 8-port page: the summary lines (pass colours the memo green, else red)
// and the 14 settings lines. The degree sign is the one of the operator's code
// page (the bytes 0xA1 0x43 there).
QStringList RdtResultMemoLines(const uint8_t* block, bool* pass);
QStringList RdtSettingMemoLines(const uint8_t* block);
