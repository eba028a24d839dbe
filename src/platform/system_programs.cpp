/*
 * Resolves a program's file name or placed path to an absolute path, or an empty string.
 */
#include "platform/system_programs.h"

#include <QFileInfo>

namespace plat {

QString SystemProgramPath(const QString& fileName) {
    const QString path = DefaultSystemProgramPath(fileName);
    if (path.isEmpty() || !QFileInfo(path).isAbsolute()) return QString();
    return path;
}

QString ToolProgramPath(const QString& placedFile) {
    const QFileInfo placed(placedFile);
    if (!placed.isAbsolute() || !placed.isFile()) return QString();
    const QString standIn = DefaultToolStandInPath(placed.fileName());
    const QString path = standIn.isEmpty() ? placed.absoluteFilePath() : standIn;
    return QFileInfo(path).isAbsolute() ? path : QString();
}

}  // namespace plat
