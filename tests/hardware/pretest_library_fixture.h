#pragma once
// A program folder holding copies of the built stand-in libraries under the
// names the program loads, a fresh library state, and recorders for the
// message boxes and the debugger output.
#include "common/station_folder.h"
#include "config/pretest_settings.h"
#include "platform/debug_output.h"
#include "platform/messages.h"
#include "sim/library_standins.h"
#include "sim/station.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace testutil {

inline QString BuiltFile(const QString& rel) {
    return QString::fromLocal8Bit(qgetenv("MP_BINARY_DIR")) + QLatin1Char('/') + rel;
}

class PretestLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedCwd_ = QDir::currentPath();
        ResetPretestLibraryBinding();
        sim::LibraryStandins::Instance().Reset();
        ASSERT_FALSE(qgetenv("MP_BINARY_DIR").isEmpty()) << "MP_BINARY_DIR is not set";
        InstallLibraries();
    }
    void TearDown() override {
        ResetPretestLibraryBinding();
        sim::LibraryStandins::Instance().Reset();
        SystemIni.PtestRomCodeTagBound = 0;
        QDir::setCurrent(savedCwd_);
    }

    void InstallLibraries() {
        folder_.Folder(QStringLiteral("SieveTestDll"));
        ASSERT_TRUE(QFile::copy(BuiltFile(QStringLiteral("SieveTestDll/Sieve.dll")),
                                folder_.File(QStringLiteral("SieveTestDll/Sieve.dll"))));
        ASSERT_TRUE(QFile::copy(BuiltFile(QStringLiteral("QV5518RNDLL.dll")), folder_.File(QStringLiteral("QV5518RNDLL.dll"))));
    }

    sim::LibraryStandins& Lib() { return sim::LibraryStandins::Instance(); }

    // Loads with a station of its own (no drives unless a test adds them).
    int Load() { return LoadPretestLibraries(); }

    QString savedCwd_;
    StationFolder folder_;
    plat::MessageSink sink_;
    plat::DebugCapture debug_;
};

}  // namespace testutil
