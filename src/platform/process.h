#pragma once
// Stand-in for the platform's hidden process start. A program is started by
// absolute path with an argument list, never through a shell, so no argument
// can change what is run. Paths are Windows-style or native (NativePath).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace plat {

constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

struct ProcessResult {
    bool started = false;   // the program could be started
    bool finished = false;  // it ended within the wait
    bool timedOut = false;  // the wait ran out (the program was then ended)
    int exitCode = -1;      // valid when finished
    QByteArray output;      // standard output and error, at most kMaxOutput bytes
    QString error;          // why it did not start
    static constexpr int kMaxOutput = 64 * 1024;
};

// Starts the program without a window and waits at most timeoutMs on the clock
// (kWaitInfinite: until it ends). A program still running when the wait runs
// out is ended. A relative program path is refused. A file without execute
// permission gets it for its owner first (the platform runs any program file).
ProcessResult StartProcess(const QString& program, const QStringList& arguments, uint32_t timeoutMs,
                           const QString& workingFolder = QString());

// Starts the program without waiting; it keeps running on its own. pid
// receives its process id. False when it cannot be started.
bool StartProcessDetached(const QString& program, const QStringList& arguments, int64_t* pid = nullptr,
                          const QString& workingFolder = QString(), QString* error = nullptr);

// True while a process of that id exists (looks once, never waits).
bool IsProcessRunning(int64_t pid);

}  // namespace plat
