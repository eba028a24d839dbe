#pragma once
// File-system stand-ins. The system builds Windows-style paths (backslashes,
// any letter case, "Config\\Default.ini" joined to the program folder); every
// open goes through NativePath, which maps such a path onto this machine.
#include <QByteArray>
#include <QString>

namespace plat {

// Turns '\\' into '/', and for each component that does not exist under its
// exact name takes the existing entry that matches it without regard to case.
// Components that do not exist at all are kept as written.
QString NativePath(const QString& path);

// Full path of the running executable. Tests and the sample station may
// override it so that "the program folder" is a fixture folder.
QString ExecutablePath();
void SetExecutablePathOverride(const QString& path);  // empty: the real one

// The executable's folder with a trailing separator.
QString ExecutableFolder();

bool FileExists(const QString& path);
bool DirectoryExists(const QString& path);
// Creates the directory and its parents; true when it exists afterwards.
bool MakeDirectories(const QString& path);
// Makes the folder the process's current directory; false when it does not exist.
bool SetCurrentFolder(const QString& path);

// Whole-file helpers working on raw bytes; paths go through NativePath.
bool ReadWholeFile(const QString& path, QByteArray& out);
// Writes through a temporary file and a rename so a failed write never leaves
// half a file behind: the data is flushed and its size checked before the
// rename (a write that fails when the buffer reaches the disk, a full disk
// for one, drops the temporary file and keeps the old file whole).
bool WriteWholeFileAtomic(const QString& path, const QByteArray& data);
// The same for a path that is already native.
bool WriteNativeFileAtomic(const QString& nativePath, const QByteArray& data);

// Text <-> 8-bit conversion used for every file and device text (Latin-1,
// one byte per character, as the stored files are).
inline QByteArray To8Bit(const QString& s) { return s.toLatin1(); }
inline QString From8Bit(const QByteArray& b) { return QString::fromLatin1(b); }
inline QString From8Bit(const char* s) { return QString::fromLatin1(s); }

}  // namespace plat
