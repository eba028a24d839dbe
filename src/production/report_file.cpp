#include "production/report_file.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "config/system_ini.h"
#include "hardware/msg_box.h"
#include "hardware/program_folder.h"
#include "platform/clock.h"
#include "platform/files.h"

QString ReportFilePath;
uint32_t ReportLineNumber = 0;
QDate ReportDay;

namespace {

std::recursive_mutex g_reportMutex;
QString g_reportedFailurePath;

void Append(QByteArray& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(QByteArray& out, const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n > 0) out.append(buf, n < int(sizeof buf) ? n : int(sizeof buf) - 1);
}

const char* StatusText(uint32_t word) {
    switch (word) {
    case 1: return "Pass";
    case 2: return "Fail";
    default: return "----";
    }
}

QByteArray TextMode(const QByteArray& lf) {
    QByteArray out = lf;
    out.replace("\n", "\r\n");
    return out;
}

template <size_t N>
void CopyText(char (&dst)[N], const char* src, size_t srcWidth, size_t count) {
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
    r = PortReportRecord{};
    r.Port = ctx.PortIndex;
    r.StartTime = LocalSystemTime();
    CopyText(r.ModelName, ctx.ModelName, sizeof ctx.ModelName, 40);
    CopyText(r.SerialNumber, ctx.SerialNumber, sizeof ctx.SerialNumber, 20);
    CopyText(r.Ppid, ctx.Ppid, sizeof ctx.Ppid, 32);
    std::memcpy(r.Guid, ctx.Guid, sizeof r.Guid);
}

QByteArray ReportHeader(const ReportColumns& columns) {
    QByteArray h = "  No.    \tPort.        \tStartTime              \tEndTime            \tSerialNumber     ";
    if (columns.enablePpid) h += "\t            PPID                 ";
    if (columns.showGuid) h += "\t            GUID                 ";
    if (columns.showSupportPsid) h += "\t      MSID                   \tPSID                  ";
    h += "\tOriginal Bad     \tPretest Bad      \tSLC tProg    \tTLC tProg   \tTLC tProg2  \tPretest     \tDL_ISP   "
         "\tCheckISP   \tCopyCompare   \tClearCC   \tQcCheck   \tResult  \n";
    return h;
}

QByteArray ReportLine(const PortContext& ctx, const ReportColumns& columns) {
    const PortReportRecord& r = ctx.Report;
    QByteArray line;
    Append(line, "%06d  ", int(r.Number));
    Append(line, "\t%06d  ", int(r.Port));
    for (const PortSystemTime* t : {&r.StartTime, &r.EndTime}) {
        Append(line, "\t%04d/%02d/%02d ", t->Year, t->Month, t->Day);
        Append(line, "%02d:%02d:%02d   ", t->Hour, t->Minute, t->Second);
    }
    const size_t serialLength = strnlen(r.SerialNumber, sizeof r.SerialNumber);
    line += '\t';
    line.append(r.SerialNumber, int(serialLength < 20 ? serialLength : 20));
    for (size_t i = serialLength; i < 20; ++i) line += ' ';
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
    if (r.Result == reportstatus::kPass) line += "\tPass\n";
    else
        Append(line, "\t%.2X%.2X(%.2X%.2X)\n", unsigned(ctx.StepCode), unsigned(ctx.ErrorCode), unsigned(ctx.SubCode),
               unsigned(ctx.LibraryReturnCode));
    return line;
}

int CreateReportFile(const QString& path, const ReportColumns& columns) {
    std::lock_guard lock(g_reportMutex);
    if (plat::FileExists(path)) return 1;
    QFile f(plat::NativePath(path));
    if (f.open(QIODevice::WriteOnly | QIODevice::Append)) f.write(TextMode(ReportHeader(columns)));
    return 0;
}

void GetLastReportNumber(const QString& path, uint32_t& number, const ReportColumns& columns) {
    std::lock_guard lock(g_reportMutex);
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
            header = line.contains("Pretest");
            continue;
        }
        uint32_t value = 0;
        for (int i = 0; i < 6 && i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
            value = value * 10 + uint32_t(line[i] - '0');
        if (value > number) number = value;
    }
}

int AppendReportLine(const QString& path, const PortContext& ctx, const ReportColumns& columns) {
    std::lock_guard lock(g_reportMutex);
    CreateReportFile(path, columns);
    QFile f(plat::NativePath(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return 0;
    const QByteArray line = TextMode(ReportLine(ctx, columns).left(1024));
    if (f.write(line) != line.size() || !f.flush()) return 0;
    return 1;
}

void MakeDailyLogFileName(const ReportColumns& columns) {
    std::lock_guard lock(g_reportMutex);
    const QDate today = plat::clock().LocalNow().date();
    char name[32];
    std::snprintf(name, sizeof name, "%04d%02d%02d_000.txt", today.year(), today.month(), today.day());
    ReportFilePath = ProgramFolderPath + QStringLiteral("Log File") + QLatin1Char('\\') + QString::fromLatin1(name);
    ReportDay = today;
    ReportLineNumber = 0;
    GetLastReportNumber(ReportFilePath, ReportLineNumber, columns);
}

bool WriteReportLine(PortContext& ctx, const ReportColumns& columns) {
    QString failedPath;
    {
        std::lock_guard lock(g_reportMutex);
        const QDate today = plat::clock().LocalNow().date();
        if (today != ReportDay || ReportFilePath.isEmpty()) MakeDailyLogFileName(columns);
        ++ReportLineNumber;
        ctx.Report.Number = ReportLineNumber;
        if (AppendReportLine(ReportFilePath, ctx, columns)) {
            if (g_reportedFailurePath == ReportFilePath) g_reportedFailurePath.clear();
            return true;
        }
        if (g_reportedFailurePath == ReportFilePath) return false;
        g_reportedFailurePath = failedPath = ReportFilePath;
    }
    // Shown outside the lock: the box runs the window's events.
    ShowWarning(QStringLiteral("Unable to write to %1").arg(failedPath));
    return false;
}

bool WriteInitCardResult(bool success) {
    static std::mutex resultMutex;
    std::lock_guard lock(resultMutex);
    return plat::WriteWholeFileAtomic(ProgramFolderPath + QStringLiteral("InitCardResult.log"),
                                      success ? QByteArray("Success") : QByteArray("Fail"));
}
