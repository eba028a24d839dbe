/*
 * Gives each configuration test an empty Config folder and resets the global station record,
 * configuration record and hooks before and after it. Tests usually pass file text to Load, which
 * writes it as T.ini and loads it into TestProcedure, then look at the record or read the file
 * back.
 */
#pragma once
// A program folder with a Config folder, a clean station record, a clean
// configuration record and default page hooks.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/program_folder.h"
#include "platform/ini_file.h"
#include "platform/messages.h"

namespace testutil {

struct ConfigFixture : ::testing::Test {
    TempDir dir;
    plat::MessageSink sink;

    void SetUp() override {
        ProgramFolderPath = dir.Path();
        QDir().mkpath(dir.File("Config"));
        SystemIni.clear();
        TestProcedure.clear();
        ResetConfigHooks();
    }
    // Runs while dir still exists, so the global path is dropped before its folder is removed.
    void TearDown() override {
        SystemIni.clear();
        TestProcedure.clear();
        ResetConfigHooks();
        ProgramFolderPath.clear();
    }

    QString Path(const QString& name = QStringLiteral("T")) const { return dir.File("Config/" + name + ".ini"); }
    void Write(const QByteArray& text, const QString& name = QStringLiteral("T")) const {
        dir.Write("Config/" + name + ".ini", text);
    }
    QByteArray Read(const QString& name = QStringLiteral("T")) const { return dir.Read("Config/" + name + ".ini"); }
    // Does not clear TestProcedure first; a test that loads twice must do so itself to rule out
    // leftovers.
    bool Load(const QByteArray& text) {
        Write(text);
        return LoadConfigIni(Path());
    }
    plat::IniFile Ini(const QString& name = QStringLiteral("T")) const { return plat::IniFile(Path(name)); }

    // The file must already exist, or there is nothing to change.
    void SetReadOnly(const QString& name = QStringLiteral("T")) const {
        QFile::setPermissions(Path(name), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
};

}  // namespace testutil
