#include "platform/system_programs.h"

#include <QFileInfo>

namespace plat {

QString SystemProgramPath(const QString& fileName) {
    const QString path = DefaultSystemProgramPath(fileName);
    if (path.isEmpty() || !QFileInfo(path).isAbsolute()) return QString();
    return path;
}

}  // namespace plat
