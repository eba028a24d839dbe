#include "hardware/dev_toggle.h"

#include "hardware/file_helpers.h"
#include "hardware/system_helpers.h"
#include "platform/carried_images.h"
#include "platform/files.h"
#include "platform/process.h"

#include <QDir>
#include <QFile>

namespace {

bool ProgramExists() { return QFile::exists(DevTogglePath()); }

void DeleteProgram() { QFile::remove(DevTogglePath()); }

// Written now and still there: the runner may start it.
bool ProgramReady() { return WriteDevToggleProgram() && ProgramExists(); }

// Starts the program with the parameters without waiting and looks at it once.
void StartWithoutWaiting(const QString& parameters) {
    int64_t pid = 0;
    if (plat::StartProcessDetached(DevTogglePath(), SplitParameters(parameters), &pid))
        plat::IsProcessRunning(pid);  // looked at once; the runner does not wait for it
}

// Up to five passes: while the file exists delete it and wait; stop once it is gone.
void DeletionLoop() {
    for (int pass = 0; pass < kDevToggleDeletePasses; ++pass) {
        if (!ProgramExists()) break;
        DeleteProgram();
        Delay(kDevToggleDeleteWaitMs);
    }
}

}  // namespace

QString DevTogglePath() { return QDir::current().absoluteFilePath(QString::fromLatin1(kDevToggleFileName)); }

bool WriteDevToggleProgram() {
    if (ProgramExists()) DeleteProgram();
    const QByteArray image =
        plat::CarriedImageData(IsWow64() ? plat::CarriedImage::DevToggle64 : plat::CarriedImage::DevToggle32);
    if (image.isEmpty()) return false;
    return ReplaceFileWithBuffer(DevTogglePath(), image.constData(), image.size());
}

void RestartDevices() {
    if (!ProgramReady()) return;
    // The wait is bounded: a program that never ends is ended after the limit.
    plat::StartProcess(DevTogglePath(), SplitParameters(QStringLiteral("restart")), kDevToggleRestartLimitMs);
    DeleteProgram();
}

void RescanDevices(bool removeAfter) {
    if (!ProgramReady()) return;
    StartWithoutWaiting(QStringLiteral("rescan"));
    if (removeAfter) DeletionLoop();
}

QString ChangeBridgePropertyParameters(int slotsPerBoard) {
    return QStringLiteral("chgproperty \"%1\"").arg(slotsPerBoard == 12 ? "10B58618" : "10B58748");
}

void ChangeBridgeProperty(int slotsPerBoard) {
    if (!ProgramReady()) return;
    StartWithoutWaiting(ChangeBridgePropertyParameters(slotsPerBoard));
    DeletionLoop();
}

QStringList SplitParameters(const QString& parameters) {
    QStringList out;
    QString current;
    bool quoted = false, inArgument = false;
    for (const QChar c : parameters) {
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inArgument) out << current;
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) out << current;
    return out;
}
