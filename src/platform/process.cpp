/*
 * Runs programs through QProcess after one shared check of the path. StartProcess blocks its
 * caller and gathers output in short turns until the program ends or its time runs out.
 * StartProcessDetached returns once the program is launched, and the id it gives can be passed to
 * IsProcessRunning later.
 */
#include "platform/process.h"

#include "platform/clock.h"
#include "platform/files.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <signal.h>
#include <sys/types.h>

namespace plat {

namespace {

// Resolves and checks the program path; empty with *error set when refused.
QString ProgramFile(const QString& program, QString* error) {
    const QString native = NativePath(program);
    QFileInfo fi(native);
    if (native.isEmpty() || !fi.isAbsolute()) {
        if (error) *error = QStringLiteral("Program path is not absolute: %1").arg(program);
        return QString();
    }
    if (!fi.isFile()) {
        if (error) *error = QStringLiteral("Program not found: %1").arg(program);
        return QString();
    }
    if (!fi.isExecutable()) {
        QFile f(native);
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    return native;
}

}  // namespace

ProcessResult StartProcess(const QString& program, const QStringList& arguments, uint32_t timeoutMs,
                           const QString& workingFolder) {
    ProcessResult r;
    const QString file = ProgramFile(program, &r.error);
    if (file.isEmpty()) return r;

    QProcess p;
    p.setProgram(file);
    p.setArguments(arguments);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // With the null device as input, a program that reads from it sees end of file instead of
    // waiting for someone to type.
    p.setStandardInputFile(QProcess::nullDevice());
    if (!workingFolder.isEmpty()) p.setWorkingDirectory(NativePath(workingFolder));
    p.start(QIODevice::ReadOnly);
    // This wait has no limit and comes before the start tick is read, so launching does not use up
    // timeoutMs.
    if (!p.waitForStarted(-1)) {
        r.error = p.errorString();
        return r;
    }
    r.started = true;

    auto collect = [&] {
        const QByteArray chunk = p.readAll();
        // Only the first 65536 bytes are kept: with 65000 stored, a chunk of 1000 adds 536.
        // Reading goes on past the limit so that the surplus does not pile up inside QProcess.
        const int room = ProcessResult::kMaxOutput - int(r.output.size());
        if (room > 0) r.output += chunk.left(room);
    };
    const uint32_t start = clock().TickCount();
    for (;;) {
        const uint32_t before = clock().TickCount();
        // The state is tested first because waitForFinished also returns false for a process that
        // has already ended.
        if (p.state() == QProcess::NotRunning || p.waitForFinished(10)) break;
        collect();
        if (timeoutMs != kWaitInfinite && clock().TickCount() - start >= timeoutMs) {
            r.timedOut = true;
            // The program is waited for after the kill so that its last output can be collected;
            // finished stays false and exitCode stays -1.
            p.kill();
            p.waitForFinished(-1);
            collect();
            return r;
        }
        // A virtual clock does not move by itself: let the wait count on it.
        if (clock().TickCount() == before) clock().Sleep(10);
    }
    collect();
    r.finished = true;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

bool StartProcessDetached(const QString& program, const QStringList& arguments, int64_t* pid,
                          const QString& workingFolder, QString* error) {
    const QString file = ProgramFile(program, error);
    if (file.isEmpty()) return false;
    QProcess p;
    p.setProgram(file);
    p.setArguments(arguments);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    if (!workingFolder.isEmpty()) p.setWorkingDirectory(NativePath(workingFolder));
    qint64 id = 0;
    if (!p.startDetached(&id)) {
        if (error) *error = p.errorString();
        return false;
    }
    if (pid) *pid = id;
    return true;
}

bool IsProcessRunning(int64_t pid) {
    // kill() takes zero and negative ids as process groups, which would answer a different
    // question.
    if (pid <= 0) return false;
    // Signal 0 delivers nothing and only checks the id. EPERM means the process exists but may not
    // be signalled, so it counts as running.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    // A finished detached program may linger as a zombie until it is reaped.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray s = stat.readAll();
        // The program name stands in parentheses and may contain some itself, so the last one
        // marks its end. In "42 (a) b) Z 1" that is index 8, and the state letter is at 10.
        const int close = s.lastIndexOf(')');
        if (close >= 0 && close + 2 < s.size() && s[close + 2] == 'Z') return false;
    }
    return true;
}

}  // namespace plat
