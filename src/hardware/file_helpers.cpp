/*
 * Reads, writes, names and deletes files for the rest of the program, and supplies a delay that
 * keeps the window alive. A path is turned into native form just before Qt opens it, and each
 * QFile is local to its call, so no handle outlives a helper. The write helpers share one pattern:
 * open, write, then let Finish flush and close, and report success only when both the write and
 * the close went well. Marker and configuration names are joined to the program folder, which is
 * expected to end in a separator.
 */
#include "hardware/file_helpers.h"

#include "hardware/program_folder.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cstring>

namespace {

constexpr int64_t kPiece = 1024;

// Writes in 1024-byte pieces; returns the bytes that reached the file.
int64_t WritePieces(QFile& f, const char* data, int64_t length) {
    int64_t done = 0;
    while (done < length) {
        const int64_t n = std::min(kPiece, length - done);
        const int64_t w = f.write(data + done, n);
        // An error or a write that takes nothing ends the loop, so the caller sees a count below
        // length; a partial write just continues from the new position.
        if (w <= 0) break;
        done += w;
    }
    return done;
}

// Puts a CR before each LF that lacks one, so "a\nb\r\n" becomes "a\r\nb\r\n" and existing CR LF
// pairs are not doubled. Only the preceding byte of this same text is looked at.
QByteArray ToCrLf(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size() + text.size() / 16);
    for (int i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += c;
    }
    return out;
}

// Closes the file; true when everything written so far reached it (a full
// disk or a failed flush shows up here at the latest).
bool Finish(QFile& f) {
    // QFile::close() ignores flush errors, so the flush is done separately and its result kept.
    const bool flushed = f.flush();
    f.close();
    return flushed && f.error() == QFileDevice::NoError;
}

// Without an application object this is false, and Delay then sleeps without touching an event
// queue.
bool OnGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

void GetProgramFolder(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    std::memset(buffer, 0, size);
    const QByteArray folder = plat::To8Bit(GetProgramFolder());
    // At most size - 1 bytes are copied, so the last byte stays zero from the memset: 520 bytes
    // hold up to 519 characters.
    std::memcpy(buffer, folder.constData(), std::min(size - 1, static_cast<size_t>(folder.size())));
}

QString GetProgramFolder() { return plat::ExecutableFolder(); }

int64_t ReadFileToBuffer(const QString& path, void* buffer, int64_t capacity) {
    if (!buffer) return -1;
    QFile f(plat::NativePath(path));
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) return -1;
    const int64_t size = f.size();
    // Checked before the first read, so an oversized file leaves the buffer untouched.
    if (size > capacity) return -1;
    char* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < size) {
        const int64_t got = f.read(out + done, std::min(kPiece, size - done));
        // A read error or early end stops here and the bytes read so far are returned, not -1.
        if (got <= 0) break;
        done += got;
    }
    return done;
}

int64_t GetFileSizeOf(const char* path) { return path ? GetFileLength(plat::From8Bit(path)) : 0; }

int64_t GetFileLength(const QString& path) {
    QFile f(plat::NativePath(path));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return f.size();
}

bool WriteBinaryFile(const QString& path, const void* buffer, int64_t length) {
    QFile f(plat::NativePath(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // A null buffer or a length of zero or less counts as nothing to write: the file ends up empty
    // and the result is true.
    const int64_t want = (buffer && length > 0) ? length : 0;
    const bool written = want == 0 || f.write(static_cast<const char*>(buffer), want) == want;
    // Finish stands first so that the file is flushed and closed even after a short write.
    return Finish(f) && written;
}

int64_t SaveBufferToFile(const QString& path, const void* buffer, int64_t length) {
    // Unbuffered: the count is what the system took. A failure that shows only
    // when the file is closed leaves the count short of the length.
    QFile f(plat::NativePath(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) return 0;
    // The file is already open and truncated here, so an old file is left empty.
    if (!buffer || length <= 0) return 0;
    const int64_t done = WritePieces(f, static_cast<const char*>(buffer), length);
    // When closing fails after all bytes were taken, the count is lowered by one: 3000 bytes
    // report 2999, so comparing with length still shows the failure.
    return Finish(f) ? done : std::min<int64_t>(done, length - 1);
}

bool ReplaceFileWithBuffer(const QString& path, const void* buffer, int64_t length) {
    const QString native = plat::NativePath(path);
    // The result of the removal is not needed: opening with Truncate empties a file that could not
    // be deleted.
    if (QFileInfo::exists(native)) QFile::remove(native);
    QFile f(native);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const int64_t want = (buffer && length > 0) ? length : 0;
    const bool written = WritePieces(f, static_cast<const char*>(buffer), want) == want;
    return Finish(f) && written;
}

bool AppendTextFile(const QString& path, const char* text) {
    QFile f(plat::NativePath(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    bool written = true;
    // Null or empty text writes nothing, yet the file has been opened and the result can still be
    // true.
    if (text && *text) {
        const QByteArray data = ToCrLf(QByteArray(text));
        written = f.write(data) == data.size();
    }
    return Finish(f) && written;
}

bool AppendTextFile(const QString& path, const QString& text) {
    return AppendTextFile(path, plat::To8Bit(text).constData());
}

// "C:\logs\run.1.txt" gives "run.1". The folder is cut off first, so a dot in a folder name cannot
// shorten the result; ".ini" gives an empty text.
QString RemoveFileExtension(const QString& path) {
    int cut = -1;
    for (int i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':')) cut = i;
    }
    QString name = path.mid(cut + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) name.truncate(dot);
    return name;
}

bool ConfigFileExists(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char('/'))) return false;
    QFile f(plat::NativePath(GetProgramFolder() + QStringLiteral("Config\\") + name));
    return f.open(QIODevice::ReadOnly);
}

// Characters are replaced one for one, so "AB/12 3" becomes "AB_12_3" and the length stays the
// same. Different inputs can therefore give the same name.
QString SafeFileName(const QString& text, bool* ok) {
    QString out = text;
    bool onlyDots = true;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        const bool keep = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
                          u == u'-' || u == u'_' || u == u'.';
        if (!keep) c = QLatin1Char('_');
        if (c != QLatin1Char('.')) onlyDots = false;
    }
    // Names such as "." and ".." would mean a folder, so they are refused.
    const bool good = !out.isEmpty() && !onlyDots;
    if (ok) *ok = good;
    return good ? out : QString();
}

bool WritePassFailMarker(const QString& serialNumber, bool pass) {
    bool ok = false;
    const QString name = SafeFileName(serialNumber, &ok);
    if (!ok) return false;
    const QString path =
        GetProgramFolder() + name + (pass ? QStringLiteral("_PASS.ini") : QStringLiteral("_FAIL.ini"));
    const char zero = 0;
    return WriteBinaryFile(path, &zero, 1);
}

void CreateLogFolders() {
    // Parent folders stand before their sub-folders in this list.
    static const char* const kFolders[] = {"Log File",   "File For Linux Tool",      "RDT File",        "RDT File\\DBG\\",
                                           "TestResult", "Log File\\CopyCompareFail", "Log File\\Trace"};
    for (const char* f : kFolders) {
        const QString path = ProgramFolderPath + QString::fromLatin1(f);
        if (!plat::DirectoryExists(path)) plat::MakeDirectories(path);
    }
}

bool CreateFolderPath(const QString& path) {
    if (path.isEmpty()) return false;
    if (plat::DirectoryExists(path)) return true;
    return plat::MakeDirectories(path);
}

void DeleteFolderTree(const QString& folder) {
    const QString native = plat::NativePath(folder);
    QDir dir(native);
    if (!dir.exists()) return;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        // A link to a folder goes to the remove branch, so the recursion stays inside the tree.
        if (e.isDir() && !e.isSymLink())
            DeleteFolderTree(e.absoluteFilePath() + QLatin1Char('/'));
        else
            QFile::remove(e.absoluteFilePath());  // a failure is ignored
    }
}

uint32_t Delay(uint32_t ms) {
    const uint32_t start = plat::clock().TickCount();
    uint32_t elapsed = 0;
    const std::stop_token stop = plat::ThreadStopToken();
    if (OnGuiThread()) {
        do {
            // Handlers run inside this call, so code calling Delay on the GUI thread must expect
            // its state to change meanwhile. Even Delay(0) processes events once.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            const bool ranOut = plat::clock().Sleep(1, stop);
            elapsed = plat::clock().TickCount() - start;  // unsigned: right across a wrap
            if (!ranOut) break;
        } while (elapsed <= ms);
    } else {
        do {
            // The loop ends only when elapsed exceeds ms, hence the extra millisecond: for 100 ms
            // the first sleep is 101. An early wake-up sleeps just the remainder.
            const bool ranOut = plat::clock().Sleep(ms - elapsed + 1, stop);
            elapsed = plat::clock().TickCount() - start;
            if (!ranOut) break;
        } while (elapsed <= ms);
    }
    return elapsed;
}

// An invalid stored date has day 0 in Qt, so it always counts as a new day.
bool IsNewDay(const QDateTime& stored) { return plat::clock().LocalNow().date().day() != stored.date().day(); }
