/*
 * Points the global state behind the settings dialogs at a temporary directory, so that a test can
 * write a configuration, run a dialog and read the result back. SetUp redirects the program folder
 * and the configuration name and empties the two shared records; TearDown puts the folder back and
 * empties them again. The file helpers build their path from configName_, the same name the
 * provider hands out.
 */
#pragma once
// A program folder with a Config folder, the configuration "Test" chosen,
// a cleared record and a message recorder, for the settings dialogs.
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "mainwindow/dialogs/dialog_support.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/program_folder.h"
#include "platform/ini_file.h"
#include "platform/messages.h"

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedFolder_ = ProgramFolderPath;
        ProgramFolderPath = dir_.Path();
        QDir().mkpath(dir_.File(QStringLiteral("Config")));
        // The lambda holds this and reads configName_ at each call, so a test may switch
        // configuration midway; TearDown must replace it before the fixture is destroyed.
        settingsui::SetConfigNameProvider([this] { return configName_; });
        TestProcedure.clear();
        SystemIni.clear();
    }
    void TearDown() override {
        settingsui::SetConfigNameProvider({});
        ProgramFolderPath = savedFolder_;
        TestProcedure.clear();
        SystemIni.clear();
    }

    QString ConfigPath() const { return dir_.File(QStringLiteral("Config/%1.ini").arg(configName_)); }
    void WriteConfig(const QByteArray& text) const { dir_.Write(QStringLiteral("Config/%1.ini").arg(configName_), text); }
    QByteArray ConfigBytes() const { return dir_.Read(QStringLiteral("Config/%1.ini").arg(configName_)); }
    plat::IniFile Ini() const { return plat::IniFile(ConfigPath()); }

    // Saves a picture of the dialog when MP_GRAB_DIR names a folder.
    static void Grab(QWidget* w, const QString& name) {
        const QPixmap picture = w->grab();
        EXPECT_FALSE(picture.isNull());
        const QByteArray folder = qgetenv("MP_GRAB_DIR");
        if (!folder.isEmpty()) picture.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name + ".png");
    }

    testutil::TempDir dir_;
    QString configName_ = QStringLiteral("Test");
    plat::MessageSink messages_;

private:
    QString savedFolder_;
};
