/*
 * Gives a test a program folder of its own by aiming the process-wide program folder and
 * executable path at a scratch folder for as long as a StationFolder lives. The constructor and
 * destructor both zero the load globals, so no test sees what another loaded. Because that state
 * is shared, two overlapping instances would disturb each other. The writing helpers take names
 * relative to the root, and RecordingUiEffects keeps what a load asks of the window.
 */
#pragma once
// A program folder for the station-settings tests: the executable and the
// program folder point into a scratch folder; the load globals start at zero.
#include <QMap>
#include <QString>
#include <cstring>

#include "common/temp_dir.h"
#include "config/station_files.h"
#include "config/system_ini.h"
#include "hardware/program_folder.h"
#include "platform/files.h"
#include "config/mpisp_image.h"
#include "production/report_file.h"

namespace testutil {

class StationFolder {
public:
    explicit StationFolder(const QString& sub = QString()) {
        root_ = dir_.Path() + (sub.isEmpty() ? QString() : sub + QLatin1Char('/'));
        QDir().mkpath(root_);
        ProgramFolderPath = root_;
        plat::SetExecutablePathOverride(root_ + QStringLiteral("mp5520rn"));
        ResetGlobals();
    }
    // The body runs before dir_ is destroyed, so the globals stop pointing at the folder before it
    // is removed.
    ~StationFolder() {
        plat::SetExecutablePathOverride(QString());
        ProgramFolderPath.clear();
        SetSystemIniUiEffects(nullptr);
        ResetGlobals();
    }

    // Leaves the two paths alone; the constructor and destructor set those themselves.
    static void ResetGlobals() {
        SystemIni.clear();
        FirmwareFolderPath.clear();
        IspCore0Length = IspCore1Length = RdtCore0Length = RdtCore1Length = 0;
        std::memset(SerialChangeTable, 0, sizeof(SerialChangeTable));
        MpIspImageLength = 0;
    }

    QString Root() const { return root_; }
    QString File(const QString& rel) const { return root_ + rel; }

    // Writes a text file with CR LF line ends.
    void Text(const QString& rel, const QByteArray& lfText) const {
        // Expects bare LF: "a\n" becomes "a\r\n", while text that already has CR LF would get a
        // second CR.
        QByteArray crlf = lfText;
        crlf.replace("\n", "\r\n");
        Bytes(rel, crlf);
    }
    // Creates missing parent folders and replaces an existing file. The slash search succeeds even
    // for a plain name, since root_ ends in one.
    void Bytes(const QString& rel, const QByteArray& content) const {
        const QString p = File(rel);
        QDir().mkpath(p.left(p.lastIndexOf(QLatin1Char('/'))));
        QFile f(p);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
    }
    void Image(const QString& rel, int size) const { Bytes(rel, QByteArray(size, '\x5A')); }
    void Folder(const QString& rel) const { QDir().mkpath(File(rel)); }
    // A missing file and an empty one both give an empty array.
    QByteArray Read(const QString& rel) const {
        QFile f(File(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    TempDir dir_;
    QString root_;
};

// Records what the load does to the window.
class RecordingUiEffects : public SystemIniUiEffects {
public:
    void Show8PortRdtTab(bool v) override { calls[QStringLiteral("8PortRdtTab")] = v; }
    void ShowThermalThrottlingButton(bool v) override { calls[QStringLiteral("ThermalButton")] = v; }
    void ShowPowerStateClockButton(bool v) override { calls[QStringLiteral("PowerClockButton")] = v; }
    void SetCidGroupCaption(const QString& c) override { cidCaption = c; }
    void ShowEui64Panel(bool v) override { calls[QStringLiteral("Eui64Panel")] = v; }
    void SetExtIdEditable(bool v) override { calls[QStringLiteral("ExtIdEditable")] = v; }
    void ShowOrrinComponentIdPanel(bool v) override { calls[QStringLiteral("OrrinPanel")] = v; }
    void ShowBetaLabel(bool v) override { calls[QStringLiteral("BetaLabel")] = v; }
    QString Caption() const override { return caption; }
    void SetCaption(const QString& c) override { caption = c; }

    // Holds the last value per name; a name that is absent was never called.
    QMap<QString, bool> calls;
    QString cidCaption;
    // Caption() returns this too, so a test can set a starting caption.
    QString caption;
};

}  // namespace testutil
