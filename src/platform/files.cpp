/*
 * Maps backslashed, loosely cased paths onto a case-sensitive file system, then does the file work
 * through Qt. The existence, folder, read and write helpers pass their argument through NativePath
 * first; WriteNativeFileAtomic takes its path as given. NativePath looks at the disk as it goes,
 * so its answer reflects the entries present at that moment. The executable override is the one
 * piece of shared state, kept behind a mutex.
 */
#include "platform/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <mutex>

namespace plat {

namespace {
std::mutex g_exeMutex;
QString g_exeOverride;
}  // namespace

// With /opt/app/Config/Default.ini on disk, "\opt\app\config\DEFAULT.INI" comes back as
// "/opt/app/Config/Default.ini". A relative path stays relative and is matched against the current
// directory.
QString NativePath(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.isEmpty()) return p;
    const bool absolute = p.startsWith(QLatin1Char('/'));
    const bool trailing = p.endsWith(QLatin1Char('/')) && p.size() > 1;
    const QStringList parts = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = absolute ? QStringLiteral("/") : QString();
    // True while the prefix built so far may still exist. After the first component without a
    // match the rest are copied unexamined, which saves listing folders that cannot be there.
    bool resolving = true;
    for (const QString& part : parts) {
        QString base = current.isEmpty() ? QStringLiteral(".") : current;
        QString chosen = part;
        if (resolving && part != QLatin1String(".") && part != QLatin1String("..")) {
            // The exact spelling wins, so of "a.ini" and "A.ini" side by side the one asked for is
            // taken; the folder is listed only on a miss.
            QFileInfo exact(base + QLatin1Char('/') + part);
            if (!exact.exists()) {
                QDir dir(base);
                const QStringList entries =
                    dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
                bool found = false;
                for (const QString& e : entries) {
                    if (e.compare(part, Qt::CaseInsensitive) == 0) {
                        chosen = e;
                        found = true;
                        break;
                    }
                }
                if (!found) resolving = false;  // nothing below can exist either
            }
        }
        // The root already ends in a slash, so adding another would give "//opt".
        if (current.isEmpty())
            current = chosen;
        else if (current.endsWith(QLatin1Char('/')))
            current += chosen;
        else
            current += QLatin1Char('/') + chosen;
    }
    // The split dropped empty parts, and the final separator with them.
    if (trailing && !current.endsWith(QLatin1Char('/'))) current += QLatin1Char('/');
    return current;
}

QString ExecutablePath() {
    {
        // The copy returned is made under the lock, so a concurrent SetExecutablePathOverride
        // cannot change it midway.
        std::lock_guard lock(g_exeMutex);
        if (!g_exeOverride.isEmpty()) return g_exeOverride;
    }
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    // applicationFilePath needs an application object; before one exists the kernel's link
    // supplies the path.
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

void SetExecutablePathOverride(const QString& path) {
    std::lock_guard lock(g_exeMutex);
    g_exeOverride = path;
}

QString ExecutableFolder() {
    QString exe = ExecutablePath();
    int cut = exe.lastIndexOf(QLatin1Char('/'));
    // Keeping the slash turns "/opt/app/station" into "/opt/app/", ready for a file name to be
    // appended.
    return cut >= 0 ? exe.left(cut + 1) : QStringLiteral("./");
}

bool FileExists(const QString& path) {
    QFileInfo fi(NativePath(path));
    return fi.exists() && fi.isFile();
}

bool DirectoryExists(const QString& path) { return QFileInfo(NativePath(path)).isDir(); }

bool SetCurrentFolder(const QString& path) {
    const QString native = NativePath(path);
    return !native.isEmpty() && QDir::setCurrent(native);
}

bool MakeDirectories(const QString& path) {
    const QString native = NativePath(path);
    return QDir().mkpath(native) && QFileInfo(native).isDir();
}

bool ReadWholeFile(const QString& path, QByteArray& out) {
    QFile f(NativePath(path));
    // On a failed open the caller's buffer keeps its former contents.
    if (!f.open(QIODevice::ReadOnly)) return false;
    out = f.readAll();
    return true;
}

bool WriteNativeFileAtomic(const QString& nativePath, const QByteArray& data) {
    QSaveFile f(nativePath);
    if (!f.open(QIODevice::WriteOnly)) return false;
    // QSaveFile::commit() renames even when the buffered data failed to reach
    // the file (seen with a small write on a full disk): the data is flushed
    // and the file's size checked first, and any failure drops the temporary.
    if (f.write(data) != data.size() || !f.flush() || f.size() != data.size() || f.error() != QFileDevice::NoError) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

bool WriteWholeFileAtomic(const QString& path, const QByteArray& data) {
    return WriteNativeFileAtomic(NativePath(path), data);
}

}  // namespace plat
