#pragma once
// File, folder and log helpers of the common services. Every path is a
// Windows-style or native path and goes through plat::NativePath; no file
// stays open between calls.
#include <QDateTime>
#include <QString>
#include <cstddef>
#include <cstdint>

// The executable's folder with a trailing separator, written zero-terminated
// into buffer (cleared first, truncated to fit). Callers pass 520 bytes.
void GetProgramFolder(char* buffer, size_t size);
QString GetProgramFolder();

// Reads the whole file into buffer in 1024-byte pieces and returns its size;
// -1 when the file does not exist or cannot be opened, buffer is null, or the
// file is larger than capacity (nothing is read then).
int64_t ReadFileToBuffer(const QString& path, void* buffer, int64_t capacity);

// Size in bytes; 0 when the file cannot be opened.
int64_t GetFileSizeOf(const char* path);
int64_t GetFileLength(const QString& path);

// Every write helper reports a failed write: a file that cannot be opened, a
// short write, a full disk or a failed flush when the file is closed.

// Writes the buffer, replacing any old file; true when the whole buffer
// reached the file.
bool WriteBinaryFile(const QString& path, const void* buffer, int64_t length);
// Writes the buffer in 1024-byte pieces; returns the bytes written (length on
// success, less on a failed write), 0 when the file cannot be opened.
int64_t SaveBufferToFile(const QString& path, const void* buffer, int64_t length);
// Deletes an existing file first, then writes as SaveBufferToFile; true when
// the whole buffer was written.
bool ReplaceFileWithBuffer(const QString& path, const void* buffer, int64_t length);
// Appends the text; line ends become CR LF. True when the whole text reached
// the file; false when it cannot be opened or the write failed.
bool AppendTextFile(const QString& path, const char* text);
bool AppendTextFile(const QString& path, const QString& text);

// The file name without folder and extension: the text after the last '\',
// '/' or ':' cut at its last '.'; a name without '.' stays whole.
QString RemoveFileExtension(const QString& path);

// True when <program folder>Config\<name> can be opened for reading. A name
// that holds a folder separator is refused.
bool ConfigFileExists(const QString& name);

// File-name form of outside text (serial numbers, model names): characters
// outside A-Z a-z 0-9 - _ . become '_'. An empty or dot-only result is refused:
// returns an empty text and sets *ok to false.
QString SafeFileName(const QString& text, bool* ok = nullptr);

// Writes a one-byte (0) marker file "<serial>_PASS.ini" or "<serial>_FAIL.ini"
// in the program folder. The serial number is made safe with SafeFileName;
// false when it is refused or the file cannot be written.
bool WritePassFailMarker(const QString& serialNumber, bool pass);

// Creates the system's folders beside the program, each only when missing:
// "Log File", "File For Linux Tool", "RDT File", "RDT File\DBG\", "TestResult",
// "Log File\CopyCompareFail", "Log File\Trace".
void CreateLogFolders();

// Creates every missing folder along the path and the path itself; true when
// the path is a directory afterwards.
bool CreateFolderPath(const QString& path);

// Deletes every file in the folder and, recursively, in its sub-folders; the
// folders remain. Symbolic links are removed, never followed.
void DeleteFolderTree(const QString& folder);

// Waits until more than ms milliseconds have passed on the clock and returns
// the elapsed milliseconds. On the GUI thread the application's pending events
// are processed on every pass (timers and clicks run inside the delay); on any
// other thread it only sleeps through the clock. It returns early, with the
// milliseconds that did pass, once the calling thread's stop token is set.
uint32_t Delay(uint32_t ms);

// True when today's day of the month (local clock) differs from the stored one.
bool IsNewDay(const QDateTime& stored);
