#pragma once
// Settings file with the semantics of the Windows profile functions that the
// stored station and configuration files rely on:
//  - section and key names are matched without regard to case;
//  - a write updates the line in place and keeps unknown keys, comments and
//    order; a new key goes to the end of its section, a new section to the end
//    of the file; every write reaches the file at once, written with CR LF;
//  - a line break in a written section, key or value becomes a blank, so a
//    written text never adds lines of its own;
//  - values are trimmed and one pair of enclosing quotes is removed; at most
//    2047 characters are returned;
//  - integers are decimal or 0x/$ hexadecimal, anything else gives the default;
//    booleans are integers, non-zero meaning true;
//  - a refused write reports "Unable to write to %s" (the file name) through
//    the message channel and returns false: the caller stops there.
// Paths are Windows-style or native; they go through plat::NativePath.
#include <QString>
#include <QStringList>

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
};

}  // namespace plat
