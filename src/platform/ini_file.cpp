#include "platform/ini_file.h"

#include <QFile>
#include <QFileInfo>

#include "platform/files.h"
#include "platform/messages.h"

namespace plat {

namespace {

QByteArray Trimmed(const QByteArray& b) { return b.trimmed(); }

std::function<void(const QString&)>& RewriteObserver() {
    static std::function<void(const QString&)> observer;
    return observer;
}

// Section name of a "[name]" line, or null when the line is no section header.
bool SectionName(const QByteArray& line, QByteArray& name) {
    QByteArray t = Trimmed(line);
    if (!t.startsWith('[')) return false;
    int close = t.indexOf(']');
    if (close < 0) return false;
    name = Trimmed(t.mid(1, close - 1));
    return true;
}

bool KeyValue(const QByteArray& line, QByteArray& key, QByteArray& value) {
    QByteArray t = Trimmed(line);
    if (t.isEmpty() || t.startsWith(';')) return false;
    int eq = t.indexOf('=');
    if (eq < 0) return false;
    key = Trimmed(t.left(eq));
    value = Trimmed(t.mid(eq + 1));
    return !key.isEmpty();
}

bool SameName(const QByteArray& a, const QString& b) {
    return QString::fromLatin1(a).compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// A name or value as it goes into one line: a line break in it would add lines
// (keys or sections) of its own to the file, so it becomes a blank.
QByteArray OneLine(const QString& text) {
    QByteArray b = text.toLatin1();
    b.replace('\r', ' ');
    b.replace('\n', ' ');
    return b;
}

// A section or key name that a read finds again once written into its line:
// no line break (a lone CR included), no ']' in a section name (it ends the
// header), no '=' in a key name (it ends the key), and no key that reads as a
// comment or a section header.
bool NameReadsBack(const QString& section, const QString& key) {
    const auto lineBreak = [](const QString& t) {
        return t.contains(QLatin1Char('\r')) || t.contains(QLatin1Char('\n'));
    };
    if (lineBreak(section) || lineBreak(key)) return false;
    if (section.contains(QLatin1Char(']'))) return false;
    const QString k = key.trimmed();
    if (k.isEmpty() || k.contains(QLatin1Char('='))) return false;
    return !k.startsWith(QLatin1Char(';')) && !k.startsWith(QLatin1Char('['));
}

QString Unquote(const QByteArray& v) {
    QByteArray r = v;
    if (r.size() >= 2 && (r.front() == '"' || r.front() == '\'') && r.back() == r.front())
        r = r.mid(1, r.size() - 2);
    if (r.size() > IniFile::kMaxValueLength) r.truncate(IniFile::kMaxValueLength);
    return QString::fromLatin1(r);
}

// Range [begin, end) of the lines of a section (end excludes the next header);
// begin is the header line index, -1 when the section is missing.
void FindSection(const QList<QByteArray>& lines, const QString& section, int& header, int& end) {
    header = -1;
    end = -1;
    QByteArray name;
    for (int i = 0; i < lines.size(); ++i) {
        if (SectionName(lines[i], name)) {
            if (header >= 0) {
                end = i;
                return;
            }
            if (SameName(name, section)) header = i;
        }
    }
    if (header >= 0) end = lines.size();
}

int FindKey(const QList<QByteArray>& lines, int header, int end, const QString& key, QByteArray* value) {
    QByteArray k, v;
    for (int i = header + 1; i < end; ++i) {
        if (KeyValue(lines[i], k, v) && SameName(k, key)) {
            if (value) *value = v;
            return i;
        }
    }
    return -1;
}

}  // namespace

IniFile::IniFile(const QString& fileName) : fileName_(fileName) {}

bool IniFile::Exists() const { return FileExists(fileName_); }

void SetIniRewriteObserver(std::function<void(const QString& nativePath)> observer) {
    RewriteObserver() = std::move(observer);
}

bool IniFile::Load(QList<QByteArray>& lines) const {
    if (batch_) {
        lines = batchLines_;
        return batchFileExists_;
    }
    lines.clear();
    QFile f(NativePath(fileName_));
    if (!f.open(QIODevice::ReadOnly)) return false;
    QByteArray all = f.readAll();
    if (all.isEmpty()) return true;
    lines = all.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    for (auto& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    return true;
}

bool IniFile::Fail() {
    lastError_ = QStringLiteral("Unable to write to %1").arg(fileName_);
    ReportError(lastError_);
    return false;
}

bool IniFile::Store(const QList<QByteArray>& lines) {
    if (batch_) {
        // The text as the file would hold it after this write; the file itself
        // is written once, by CommitBatch.
        batchLines_ = lines;
        batchFileExists_ = true;
        batchChanged_ = true;
        return true;
    }
    const QString native = NativePath(fileName_);
    QFileInfo fi(native);
    // A file without its owner's write bit stands for the read-only attribute;
    // it is refused even for a privileged user.
    if (fi.exists() && (!fi.isFile() || !(fi.permissions() & QFileDevice::WriteOwner))) return Fail();
    if (!QFileInfo(fi.absolutePath()).isDir()) return Fail();
    QByteArray out;
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    // A temporary file in the same folder, flushed to disk and renamed over the
    // old file: a failed or interrupted rewrite leaves the old file whole. A
    // folder that allows no new file refuses the write rather than have the
    // file rewritten in place.
    if (!WriteNativeFileAtomic(native, out)) return Fail();
    lastError_.clear();
    if (const auto& observer = RewriteObserver()) observer(native);
    return true;
}

void IniFile::BeginBatch() {
    batch_ = false;
    batchFileExists_ = Load(batchLines_);
    batchChanged_ = false;
    batch_ = true;
}

bool IniFile::CommitBatch() {
    if (!batch_) return true;
    batch_ = false;
    const bool changed = batchChanged_;
    QList<QByteArray> lines;
    lines.swap(batchLines_);
    batchChanged_ = false;
    return changed ? Store(lines) : true;
}

void IniFile::DiscardBatch() {
    batch_ = false;
    batchChanged_ = false;
    batchLines_.clear();
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    QList<QByteArray> lines;
    if (!Load(lines)) return def;
    int header, end;
    FindSection(lines, section, header, end);
    if (header < 0) return def;
    QByteArray v;
    if (FindKey(lines, header, end, key, &v) < 0) return def;
    return Unquote(v);
}

bool IniFile::ParseInteger(const QString& text, int& out) {
    QString s = text.trimmed();
    if (s.isEmpty()) return false;
    bool negative = false;
    int i = 0;
    if (s[0] == QLatin1Char('-') || s[0] == QLatin1Char('+')) {
        negative = s[0] == QLatin1Char('-');
        i = 1;
    }
    bool hex = false;
    if (s.mid(i, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0 && s.size() > i + 2) {
        hex = true;
        i += 2;
    }
    if (i >= s.size()) return false;
    quint64 value = 0;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        int d;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            d = c.unicode() - '0';
        else if (hex && c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))
            d = c.toLower().unicode() - 'a' + 10;
        else
            return false;
        value = value * (hex ? 16 : 10) + d;
        if (hex ? value > 0xFFFFFFFFull : value > (negative ? 2147483648ull : 2147483647ull)) return false;
    }
    qint64 signedValue = hex ? static_cast<qint32>(static_cast<quint32>(value)) : static_cast<qint64>(value);
    if (negative) signedValue = -signedValue;
    out = static_cast<int>(signedValue);
    return true;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    int v;
    return ParseInteger(ReadString(section, key, QString()), v) ? v : def;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::WriteString(const QString& sectionText, const QString& keyText, const QString& value) {
    // A write that could not be read back is refused; the file stays as it was.
    if (!NameReadsBack(sectionText, keyText)) return Fail();
    const QString section = sectionText;
    const QString key = keyText;
    QList<QByteArray> lines;
    Load(lines);
    int header, end;
    FindSection(lines, section, header, end);
    const QByteArray v = OneLine(value);
    if (header < 0) {
        if (!lines.isEmpty() && !Trimmed(lines.back()).isEmpty()) lines.append(QByteArray());
        lines.append("[" + section.toLatin1() + "]");
        lines.append(key.toLatin1() + "=" + v);
        return Store(lines);
    }
    int at = FindKey(lines, header, end, key, nullptr);
    if (at >= 0) {
        QByteArray k, old;
        KeyValue(lines[at], k, old);
        lines[at] = k + "=" + v;
    } else {
        // After the last non-blank line of the section.
        int insert = header + 1;
        for (int i = header + 1; i < end; ++i)
            if (!Trimmed(lines[i]).isEmpty()) insert = i + 1;
        lines.insert(insert, key.toLatin1() + "=" + v);
    }
    return Store(lines);
}

bool IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}

bool IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::SectionExists(const QString& section) const {
    QList<QByteArray> lines;
    Load(lines);
    int header, end;
    FindSection(lines, section, header, end);
    return header >= 0;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
    QList<QByteArray> lines;
    Load(lines);
    int header, end;
    FindSection(lines, section, header, end);
    return header >= 0 && FindKey(lines, header, end, key, nullptr) >= 0;
}

QStringList IniFile::ReadSections() const {
    QList<QByteArray> lines;
    Load(lines);
    QStringList out;
    QByteArray name;
    for (const auto& l : lines)
        if (SectionName(l, name)) out << QString::fromLatin1(name);
    return out;
}

QStringList IniFile::ReadSection(const QString& section) const {
    QList<QByteArray> lines;
    Load(lines);
    int header, end;
    FindSection(lines, section, header, end);
    QStringList out;
    if (header < 0) return out;
    QByteArray k, v;
    for (int i = header + 1; i < end; ++i)
        if (KeyValue(lines[i], k, v)) out << QString::fromLatin1(k);
    return out;
}

QStringList IniFile::ReadSectionValues(const QString& section) const {
    QList<QByteArray> lines;
    Load(lines);
    int header, end;
    FindSection(lines, section, header, end);
    QStringList out;
    if (header < 0) return out;
    QByteArray k, v;
    for (int i = header + 1; i < end; ++i)
        if (KeyValue(lines[i], k, v)) out << QString::fromLatin1(k) + QLatin1Char('=') + Unquote(v);
    return out;
}

bool IniFile::EraseSection(const QString& section) {
    QList<QByteArray> lines;
    if (!Load(lines)) return true;
    int header, end;
    FindSection(lines, section, header, end);
    if (header < 0) return true;
    lines.erase(lines.begin() + header, lines.begin() + end);
    return Store(lines);
}

bool IniFile::DeleteKey(const QString& section, const QString& key) {
    QList<QByteArray> lines;
    if (!Load(lines)) return true;
    int header, end;
    FindSection(lines, section, header, end);
    if (header < 0) return true;
    int at = FindKey(lines, header, end, key, nullptr);
    if (at < 0) return true;
    lines.removeAt(at);
    return Store(lines);
}

}  // namespace plat
