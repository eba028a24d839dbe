/*
 * Builds one tab-separated text line per port run and appends it to the day's file; a line its
 * file refuses waits in memory and in a fallback file. InitPortReportRecord fills the record at
 * run start. WriteReportLine later picks the file, numbers the line, queues it in pending_ and has
 * WritePendingLines empty the queue oldest first. Numbers are recovered by reading the leading
 * digits of stored and queued lines, so the line layout is an input format too. g_reportMutex is
 * recursive because functions that hold it call each other.
 */
#include "production/report_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <QDir>

#include "config/system_ini.h"
#include "hardware/msg_box.h"
#include "hardware/program_folder.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

// Serialises every write of a report file.
std::recursive_mutex g_reportMutex;

// Attribute arguments: the format is parameter 2 and its values start at 3, so the compiler can
// check them. vsnprintf returns the length of the full text, so 256 characters or more are cut to
// the 255 that fit, and a negative result adds nothing.
void Append(QByteArray& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(QByteArray& out, const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n > 0) out.append(buf, n < int(sizeof buf) ? n : int(sizeof buf) - 1);
}

// Each text is four characters wide, so the columns stay aligned; a word other than 1 and 2, 0
// included, gives the dashes.
const char* StatusText(uint32_t word) {
    switch (word) {
    case 1: return "Pass";
    case 2: return "Fail";
    default: return "----";
    }
}

// Expects bare LF line ends. Text that already has CR LF would come out with CR CR LF, so it must
// be applied once per text.
QByteArray TextMode(const QByteArray& lf) {
    QByteArray out = lf;
    out.replace("\n", "\r\n");
    return out;
}

template <size_t N>
void CopyText(char (&dst)[N], const char* src, size_t srcWidth, size_t count) {
    // The source needs no terminator within srcWidth, since strnlen stops there. N - 1 keeps the
    // last byte at the zero set by memset, so dst is terminated even when the text is cut.
    const size_t n = std::min({strnlen(src, srcWidth), count, N - 1});
    std::memset(dst, 0, N);
    std::memcpy(dst, src, n);
}

}  // namespace

ReportColumns StationReportColumns(bool psidSet) {
    ReportColumns c;
    c.enablePpid = SystemIni.EnablePPID != 0;
    c.showGuid = SystemIni.ShowGUID != 0;
    c.showSupportPsid = SystemIni.ShowSupportPSID != 0;
    c.psidSet = psidSet;
    return c;
}

void InitPortReportRecord(PortContext& ctx) {
    PortReportRecord& r = ctx.Report;
    // A fresh record clears what the port's previous run left; fields not set below, such as the
    // step results, start at their defaults.
    r = PortReportRecord{};
    r.Port = ctx.PortIndex;
    r.StartTime = LocalSystemTime();
    CopyText(r.ModelName, ctx.ModelName, sizeof ctx.ModelName, 40);
    CopyText(r.SerialNumber, ctx.SerialNumber, sizeof ctx.SerialNumber, 20);
    CopyText(r.Ppid, ctx.Ppid, sizeof ctx.Ppid, 32);
    // Copied as raw bytes, because CopyText would stop at a zero byte inside the GUID.
    std::memcpy(r.Guid, ctx.Guid, sizeof r.Guid);
}

QByteArray ReportHeader(const ReportColumns& columns) {
    QByteArray h = "  No.    \tPort.        \tStartTime              \tEndTime            \tSerialNumber     ";
    if (columns.enablePpid) h += "\t            PPID                 ";
    if (columns.showGuid) h += "\t            GUID                 ";
    if (columns.showSupportPsid) h += "\t      MSID                   \tPSID                  ";
    // The word "Pretest" has to stay in this fixed part: GetLastReportNumber recognises the header
    // by it and reads numbers from the lines after it.
    h += "\tOriginal Bad     \tPretest Bad      \tSLC tProg    \tTLC tProg   \tTLC tProg2  \tPretest     \tDL_ISP   "
         "\tCheckISP   \tCopyCompare   \tClearCC   \tQcCheck   \tResult  \n";
    return h;
}

QByteArray ReportLine(const PortContext& ctx, const ReportColumns& columns) {
    const PortReportRecord& r = ctx.Report;
    QByteArray line;
    // The zero-padded number must stay first in the line. GetLastReportNumber and
    // LastPendingNumber read up to six leading digits back, so 42 is stored as "000042" and found
    // again as 42.
    Append(line, "%06d  ", int(r.Number));
    Append(line, "\t%06d  ", int(r.Port));
    for (const PortSystemTime* t : {&r.StartTime, &r.EndTime}) {
        Append(line, "\t%04d/%02d/%02d ", t->Year, t->Month, t->Day);
        Append(line, "%02d:%02d:%02d   ", t->Hour, t->Minute, t->Second);
    }
    // The serial is padded to 20 characters, so 15 characters are followed by 5 spaces. strnlen
    // keeps the read inside the field when it has no terminator.
    const size_t serialLength = strnlen(r.SerialNumber, sizeof r.SerialNumber);
    line += '\t';
    line.append(r.SerialNumber, int(serialLength < 20 ? serialLength : 20));
    for (size_t i = serialLength; i < 20; ++i) line += ' ';
    // The precision limits how far the source is read as well as what is printed, so a field
    // filled to its 32nd character needs no terminator.
    if (columns.enablePpid) Append(line, "\t %.32s ", ctx.Ppid);
    if (columns.showGuid) {
        line += '\t';
        for (int i = 0; i < 16; ++i) Append(line, "%02X", ctx.Guid[i]);
    }
    if (columns.psidSet) {
        Append(line, "\t %.16s ", ctx.Msid);
        Append(line, "\t %.32s ", ctx.Psid);
    }
    Append(line, "\t    %05d        ", r.OriginalBad);
    Append(line, "\t    %05d         ", r.PretestBad);
    // Without tProg sorting there is no measured value to show, so dashes take the place of the
    // digits and the tab count stays the same.
    if (ctx.SlcTProgSorting) Append(line, "\t  %04d    ", int(ctx.SlcTProgResult));
    else line += "\t  ----    ";
    if (ctx.TlcTProgSorting) {
        Append(line, "\t     %04d   ", int(ctx.TlcTProgResult));
        Append(line, "\t     %04d     ", int(ctx.TlcTProgResult2));
    } else {
        line += "\t     ----   ";
        line += "\t     ----     ";
    }
    Append(line, "\t  %s      ", StatusText(r.Pretest));
    Append(line, "\t  %s   ", StatusText(r.DL_ISP));
    Append(line, "\t  %s      ", StatusText(r.CheckISP));
    Append(line, "\t  %s       ", StatusText(r.CopyCompare));
    Append(line, "\t  %s   ", StatusText(r.ClearCC));
    Append(line, "\t  %s      ", StatusText(r.QcCheck));
    // A result other than pass prints the four codes in hexadecimal: step 0x30, error 0x10, sub
    // code 0x02 and library code 0x03 give "3010(0203)".
    if (r.Result == reportstatus::kPass) line += "\tPass\n";
    else
        Append(line, "\t%.2X%.2X(%.2X%.2X)\n", unsigned(ctx.StepCode), unsigned(ctx.ErrorCode), unsigned(ctx.SubCode),
               unsigned(ctx.LibraryReturnCode));
    return line;
}

// An existing file is left as it is, so its header keeps the columns it was created with even when
// the settings change during the day. 0 means that the file was absent on entry; the callers find
// out whether they can write when they open it themselves.
int CreateReportFile(const QString& path, const ReportColumns& columns) {
    std::lock_guard lock(g_reportMutex);
    if (plat::FileExists(path)) return 1;
    QFile f(plat::NativePath(path));
    if (f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        const QByteArray header = TextMode(ReportHeader(columns));
        // A header that did not reach the file (a full disk) is not left half
        // written: the file is made again, header first, at the next line.
        if (f.write(header) != header.size() || !f.flush()) f.remove();
    }
    return 0;
}

void GetLastReportNumber(const QString& path, uint32_t& number, const ReportColumns& columns) {
    std::lock_guard lock(g_reportMutex);
    // A file that was absent a moment ago has no data lines, so number keeps its value.
    if (CreateReportFile(path, columns) == 0) return;
    QFile f(plat::NativePath(path));
    if (!f.open(QIODevice::ReadOnly)) {
        ShowWarning(QStringLiteral("Cannot open %1").arg(path));
        return;
    }
    bool header = false;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine(512);
        if (!header) {
            // Everything up to and including the header line is skipped, so digits above it do not
            // count.
            header = line.contains("Pretest");
            continue;
        }
        // A line that does not start with a digit yields 0 and cannot raise number.
        uint32_t value = 0;
        for (int i = 0; i < 6 && i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
            value = value * 10 + uint32_t(line[i] - '0');
        // The highest number counts, not the last one, and a caller's larger starting value is
        // kept.
        if (value > number) number = value;
    }
}

int AppendReportLine(const QString& path, const PortContext& ctx, const ReportColumns& columns) {
    std::lock_guard lock(g_reportMutex);
    CreateReportFile(path, columns);
    QFile f(plat::NativePath(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return 0;
    // The cut to 1024 comes before the line end conversion, so the added CR does not count towards
    // it.
    const QByteArray line = TextMode(ReportLine(ctx, columns).left(1024));
    if (f.write(line) != line.size() || !f.flush()) return 0;
    return 1;
}

void ReportFile::MakeDailyLogFileName(const ReportColumns& columns) {
    std::lock_guard lock(g_reportMutex);
    const QDate today = plat::clock().LocalNow().date();
    char name[32];
    std::snprintf(name, sizeof name, "%04d%02d%02d_000.txt", today.year(), today.month(), today.day());
    ReportFilePath = ProgramFolderPath + QStringLiteral("Log File") + QLatin1Char('\\') + QString::fromLatin1(name);
    ReportDay = today;
    // Must be reset first: GetLastReportNumber can raise the number but not lower it, so
    // yesterday's count would carry over into the new file.
    ReportLineNumber = 0;
    GetLastReportNumber(ReportFilePath, ReportLineNumber, columns);
}

namespace {

// Appends one line to its file (made with its header when it is new). Under the lock.
bool AppendLineText(const QString& path, const QByteArray& text, const ReportColumns& columns) {
    // A report folder removed meanwhile is made again (not where a file stands).
    const QString folder = QFileInfo(plat::NativePath(path)).absolutePath();
    if (!QFileInfo::exists(folder)) QDir().mkpath(folder);
    CreateReportFile(path, columns);
    QFile f(plat::NativePath(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    return f.write(text) == text.size() && f.flush();
}

}  // namespace

// Writes the pending lines in order; stops at the first that cannot be written.
// Once all are written the fallback file that kept them is removed.
bool ReportFile::WritePendingLines() {
    size_t done = 0;
    // The first failure ends the loop, so a later line cannot overtake an earlier one, even when
    // it belongs to another file.
    while (done < pending_.size() && AppendLineText(pending_[done].path, pending_[done].text, pending_[done].columns))
        ++done;
    // The lines written so far leave the queue even when a later one failed; otherwise the next
    // attempt would write them twice.
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(done));
    if (!pending_.empty()) return false;
    if (!fallbackPath_.isEmpty()) QFile::remove(plat::NativePath(fallbackPath_));
    fallbackPath_.clear();
    // With the queue empty the failure is over, so a new one for the same file is reported again.
    reportedFailurePath_.clear();
    return true;
}

QString ReportFile::KeptLinesPath() {
    return ProgramFolderPath.isEmpty() ? QString() : ProgramFolderPath + QStringLiteral("ReportLinesNotWritten.txt");
}

// Keeps every pending line in the fallback file "ReportLinesNotWritten.txt" of
// the program folder (never anywhere else). The file's path, or empty when it
// cannot be written (the lines stay in memory).
QString ReportFile::KeepPendingLines() const {
    QByteArray all;
    QString group;
    for (const PendingLine& p : pending_) {
        // A bracketed path opens each run of lines for the same file. Two lines for A and one for
        // B are stored as [A], line, line, [B], line, which LoadKeptLines reads back.
        if (p.path != group) all += "[" + p.path.toLocal8Bit() + "]\r\n";
        group = p.path;
        all += p.text;
    }
    const QString path = KeptLinesPath();
    // The whole queue is written each time, replacing the former content, so lines that have
    // reached their file meanwhile drop out.
    if (!path.isEmpty() && plat::WriteWholeFileAtomic(path, all)) return path;
    return QString();
}

// The lines an earlier run of the program kept in the fallback file, taken
// back as pending lines (when none are pending in memory).
void ReportFile::LoadKeptLines(const ReportColumns& columns) {
    const QString path = KeptLinesPath();
    // Lines pending in memory may be in the fallback file as well; reading it then would queue
    // them twice.
    if (!pending_.empty() || path.isEmpty() || !plat::FileExists(path)) return;
    QByteArray data;
    if (!plat::ReadWholeFile(path, data)) return;
    QString group;
    for (const QByteArray& piece : data.split('\n')) {
        const QByteArray line = piece.endsWith('\r') ? piece.left(piece.size() - 1) : piece;
        if (line.isEmpty()) continue;
        // Data lines start with their number, so a bracket marks a path.
        if (line.startsWith('[') && line.endsWith(']')) {
            group = QString::fromLocal8Bit(line.mid(1, line.size() - 2));
            continue;
        }
        // The split took the line end away, so it is put back. The columns passed in matter just
        // for the header, if the report file has to be created again.
        if (!group.isEmpty()) pending_.push_back({group, line + "\r\n", columns});
    }
    // Remembered so that WritePendingLines removes the file once its lines are written.
    fallbackPath_ = path;
}

// The number of the last pending line of the report file path (0: none).
uint32_t ReportFile::LastPendingNumber(const QString& path) const {
    // Queued lines are not in the report file yet, so GetLastReportNumber cannot see their
    // numbers.
    uint32_t number = 0;
    for (const PendingLine& p : pending_) {
        if (p.path != path) continue;
        uint32_t value = 0;
        for (int i = 0; i < 6 && i < p.text.size() && p.text[i] >= '0' && p.text[i] <= '9'; ++i)
            value = value * 10 + uint32_t(p.text[i] - '0');
        number = std::max(number, value);
    }
    return number;
}

bool ReportFile::WriteKeptLines(const ReportColumns& columns) {
    std::lock_guard lock(g_reportMutex);
    LoadKeptLines(columns);
    if (pending_.empty()) return true;
    if (WritePendingLines()) return true;
    // The fallback is rewritten because part of the queue may have been written before the
    // failure. No message is shown here.
    fallbackPath_ = KeepPendingLines();
    return false;
}

bool ReportFile::WriteReportLine(PortContext& ctx, const ReportColumns& columns) {
    QString failedPath, keptIn;
    {
        std::lock_guard lock(g_reportMutex);
        const QDate today = plat::clock().LocalNow().date();
        if (today != ReportDay || ReportFilePath.isEmpty()) MakeDailyLogFileName(columns);
        // Lines an earlier run of the program kept go first; the numbering
        // continues after them.
        LoadKeptLines(columns);
        ReportLineNumber = std::max(ReportLineNumber, LastPendingNumber(ReportFilePath));
        ++ReportLineNumber;
        // Has to be set before ReportLine runs, which prints it from the record.
        ctx.Report.Number = ReportLineNumber;
        pending_.push_back({ReportFilePath, TextMode(ReportLine(ctx, columns).left(1024)), columns});
        if (WritePendingLines()) return true;
        // Nothing is dropped: the lines wait for their file, and meanwhile
        // the fallback file holds them.
        keptIn = KeepPendingLines();
        // A changed fallback path, including one that became empty, makes the message outdated, so
        // it is shown again.
        const bool newFallback = keptIn != fallbackPath_;
        fallbackPath_ = keptIn;
        // WritePendingLines stopped at the front line, so its path is the file that failed, which
        // can be an earlier day's.
        const QString path = pending_.front().path;
        if (reportedFailurePath_ == path && !newFallback) return false;
        reportedFailurePath_ = failedPath = path;
    }
    // Shown outside the lock: the box runs the window's events.
    QString text = QStringLiteral("Unable to write to %1").arg(failedPath);
    text += keptIn.isEmpty()
                ? QStringLiteral("\nThe report lines are kept and written to it as soon as it can be written.")
                : QStringLiteral("\nThe report lines are kept in %1 and written to it as soon as it can be written.")
                      .arg(keptIn);
    ShowWarning(text);
    return false;
}

size_t ReportFile::PendingReportLines() const {
    std::lock_guard lock(g_reportMutex);
    return pending_.size();
}

void ReportFile::DiscardPendingReportLines() {
    std::lock_guard lock(g_reportMutex);
    pending_.clear();
    fallbackPath_.clear();
    // Lets the next failure be reported even if it concerns the same file.
    reportedFailurePath_.clear();
}

bool WriteInitCardResult(bool success) {
    // A lock of its own, so this write does not wait for report files.
    static std::mutex resultMutex;
    std::lock_guard lock(resultMutex);
    return plat::WriteWholeFileAtomic(ProgramFolderPath + QStringLiteral("InitCardResult.log"),
                                      success ? QByteArray("Success") : QByteArray("Fail"));
}
