#pragma once
// The day's report file in "Log File": one tab-separated line per port and
// run, a header when the file is created, line numbers that continue after a
// restart on the same day. Lines are written whole, one at a time, under a lock.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "production/port_context.h"

// Optional columns.
struct ReportColumns {
    bool enablePpid = false;       // [OPTION] EnablePPID
    bool showGuid = false;         // [OPTION] ShowGUID
    bool showSupportPsid = false;  // [OPTION] ShowSupportPSID (header)
    bool psidSet = false;          // CB_PsidSet checked and BTN_SetPSID visible (data lines)
};
// The columns of the current station settings and the window's PSID state.
ReportColumns StationReportColumns(bool psidSet);

// Starts the port's record at run start: cleared, port, start time, identity.
void InitPortReportRecord(PortContext& ctx);

// The header line and a port's data line, each ending in "\n".
QByteArray ReportHeader(const ReportColumns& columns);
QByteArray ReportLine(const PortContext& ctx, const ReportColumns& columns);

// 1 when the file already existed, 0 when it was created with its header.
int CreateReportFile(const QString& path, const ReportColumns& columns);
// Raises number to the highest line number in the file.
void GetLastReportNumber(const QString& path, uint32_t& number, const ReportColumns& columns);
// 1 when the line was written, 0 when the file could not be written.
int AppendReportLine(const QString& path, const PortContext& ctx, const ReportColumns& columns);
// The day's report file of the station: its path, day and last line number,
// and the lines kept because their file could not be written. Owned by the
// run controller (RunController::Report()); its operations are serialised
// with every other write of a report file.
class ReportFile {
public:
    QString ReportFilePath;
    uint32_t ReportLineNumber = 0;  // last number written
    QDate ReportDay;                // local date of the current file

    // The file of the current day; the line number continues from the file.
    void MakeDailyLogFileName(const ReportColumns& columns);
    // Numbers the port's line and appends it to the day's file (a new file after
    // midnight). A line that cannot be written is kept with its number and
    // written, in order, before the next line that can be; meanwhile every kept
    // line is also in the fallback file "ReportLinesNotWritten.txt" of the
    // program folder (removed once they are written; lines an earlier run of
    // the program left there go first, and the numbering continues after them).
    // The failure is reported once per file with "Unable to write to %s" and the
    // fallback file's name; false then.
    bool WriteReportLine(PortContext& ctx, const ReportColumns& columns);
    // Writes the kept lines (those of this program in memory, else those an
    // earlier run of the program left in "ReportLinesNotWritten.txt") into
    // their report files, a removed report folder made again; the fallback
    // file goes once all are written. True when none is left.
    bool WriteKeptLines(const ReportColumns& columns);
    // Lines kept because their file could not be written.
    size_t PendingReportLines() const;
    // Forgets the kept lines.
    void DiscardPendingReportLines();

private:
    // A line numbered and built but not yet in its file.
    struct PendingLine {
        QString path;
        QByteArray text;  // as the file holds it
        ReportColumns columns;
    };
    bool WritePendingLines();
    QString KeepPendingLines() const;
    void LoadKeptLines(const ReportColumns& columns);
    uint32_t LastPendingNumber(const QString& path) const;
    static QString KeptLinesPath();

    QString reportedFailurePath_;
    // Oldest first; they go to their file first at the next write that can be
    // done. Until then they are also kept in the fallback file.
    std::vector<PendingLine> pending_;
    QString fallbackPath_;  // where the pending lines are kept, empty: none written
};

// "InitCardResult.log" in the program folder: "Success" or "Fail" without a
// line end, the file replaced whole. Every worker of a run may write it; the
// writes are serialised and a reader never sees half a file. False when the
// file could not be written (the caller skips it).
bool WriteInitCardResult(bool success);
