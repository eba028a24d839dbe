/*
 * Wraps a temporary folder that is deleted with the object. Paths end in a slash so relative names
 * can be appended directly; Write makes missing parent folders and replaces old content, and Read
 * gives empty bytes for a file it cannot open.
 */
#pragma once
// A scratch folder per test, removed afterwards.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace testutil {

class TempDir {
public:
    TempDir() { dir_.setAutoRemove(true); }
    QString Path() const { return dir_.path() + QLatin1Char('/'); }
    QString File(const QString& rel) const { return Path() + rel; }
    void Write(const QString& rel, const QByteArray& content) const {
        const QString p = File(rel);
        QDir().mkpath(p.left(p.lastIndexOf(QLatin1Char('/'))));
        QFile f(p);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
    }
    QByteArray Read(const QString& rel) const {
        QFile f(File(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir_;
};

}  // namespace testutil
