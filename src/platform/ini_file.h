#pragma once
// Settings file with the semantics of the Windows profile functions that the
// stored station and configuration files rely on:
//  - section and key names are matched without regard to case;
//  - a write updates the line in place and keeps unknown keys, comments and
//    order; a new key goes to the end of its section, a new section to the end
//    of the file; every write reaches the file at once, written with CR LF;
//  - a line break in a written value becomes a blank, so a written text never
//    adds lines of its own; a write to a section or key name that could not
//    be read back (a line break or lone CR, ']' in a section name, '=' in a
//    key name, an empty key, a key beginning with ';' or '[') is refused;
//  - values are trimmed and one pair of enclosing quotes is removed; at most
//    2047 characters are returned;
//  - integers are decimal or 0x hexadecimal, anything else ($1F too) the default;
//    booleans are integers, non-zero meaning true;
//  - a refused write reports "Unable to write to %s" (the file name) through
//    the message channel and returns false: the caller stops there.
// Paths are Windows-style or native; they go through plat::NativePath.
//
// A save that writes many keys in one go runs as a batch (IniBatch): the
// writes apply to the file's text in memory and the file is rewritten once at
// the end, with exactly the bytes the same writes made one at a time would
// leave. Every rewrite goes through a temporary file in the same folder that is
// flushed to disk and renamed over the old file, so a file is never left
// half-written.
#include <QString>
#include <QStringList>
#include <functional>

namespace plat {

class IniFile {
public:
    explicit IniFile(const QString& fileName);

    const QString& FileName() const { return fileName_; }
    bool Exists() const;

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const;        // key names
    QStringList ReadSectionValues(const QString& section) const;  // "key=value" lines
    bool EraseSection(const QString& section);
    bool DeleteKey(const QString& section, const QString& key);

    // The error text of the last refused write, empty when none.
    const QString& LastError() const { return lastError_; }

    // Batch of writes (see IniBatch, which pairs these calls). From BeginBatch
    // on, the reads and writes of this object work on the file's text held in
    // memory; CommitBatch rewrites the file once when a write changed the text
    // (nothing is written otherwise) and ends the batch. A refused rewrite
    // reports "Unable to write to %s", leaves the old file as it was and
    // returns false. DiscardBatch drops the writes of the batch. Batches do
    // not nest: BeginBatch starts afresh from the file.
    void BeginBatch();
    bool CommitBatch();
    void DiscardBatch();
    bool InBatch() const { return batch_; }

    // Integer conversion of the profile functions (exposed for tests and for
    // callers that parse values read as text).
    static bool ParseInteger(const QString& text, int& out);

    static constexpr int kMaxValueLength = 2047;

private:
    bool Load(QList<QByteArray>& lines) const;
    bool Store(const QList<QByteArray>& lines);
    bool Fail();

    QString fileName_;
    QString lastError_;
    bool batch_ = false;
    bool batchFileExists_ = false;  // the file existed, or a write of the batch made it
    bool batchChanged_ = false;
    QList<QByteArray> batchLines_;
};

// The writes of one save as a batch on an IniFile: begun by the constructor,
// written with Commit, dropped when the guard ends uncommitted.
class IniBatch {
public:
    explicit IniBatch(IniFile& ini) : ini_(ini) { ini_.BeginBatch(); }
    ~IniBatch() {
        if (ini_.InBatch()) ini_.DiscardBatch();
    }
    IniBatch(const IniBatch&) = delete;
    IniBatch& operator=(const IniBatch&) = delete;

    bool Commit() { return ini_.CommitBatch(); }

private:
    IniFile& ini_;
};

// Called with the native path after every rewrite of an INI file that reached
// the disk (tests count the rewrites of a save). Empty: nothing is called.
void SetIniRewriteObserver(std::function<void(const QString& nativePath)> observer);

}  // namespace plat
