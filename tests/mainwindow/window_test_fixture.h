#pragma once
// The main window on the sample station, as the window tests start it: the
// sample station's program folder (with the two stand-in libraries beside the
// program unless a test leaves them out), virtual time, a simulated station of
// the test's own, the messages caught, and the window built with its dialogs
// as the program entry builds them.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "common/station_folder.h"
#include "mainwindow/main_form.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "sim/station.h"

namespace testutil {

// A file of the build folder (the stand-in libraries).
QString BuiltFile(const QString& rel);

// The program's globals back to a clean start and the sample station written
// into folder, with the stand-in libraries beside the program when asked for
// (a failure is fatal to the calling test).
void PrepareSampleFolder(StationFolder& folder, bool withLibraries = true);
// The dialogs the program entry makes freed, the libraries let go and the
// globals of the start back to a clean state (the window already gone).
void FreeDialogsAndLibraries();

class SampleWindowTest : public ::testing::Test {
protected:
    // withLibraries: the pretest and sieve stand-in libraries beside the program.
    explicit SampleWindowTest(bool withLibraries = true) : withLibraries_(withLibraries) {}

    // The program's globals back to a clean start and the sample station written
    // (a test's own steps follow; check HasFatalFailure() first).
    void SetUp() override;
    void TearDown() override;

    // The window as the program entry builds it, then its first show.
    void Start(const QStringList& arguments = {});
    // The operator's click on a button of the window.
    void Click(form::ControlName name);
    // Lets the window's timers and the workers run until the run has finished
    // (boundMs: a bound for a run that never ends, not a measure).
    bool WaitForTheFinish(qint64 boundMs = 120000);
    QString Label(const QString& name) const;
    // The serial number each production (NVMe) drive reports in Identify
    // Controller now, in drive order, without its padding.
    std::vector<std::string> DriveSerials() const;
    // The day's report lines of the runs so far, without the column header.
    QList<QByteArray> ReportLines() const;
    // Every message shown so far is a failure; the list starts again.
    void ExpectNoMessages();

    plat::VirtualClock clock_;
    plat::ScopedClock clockScope_{&clock_};
    sim::Station station_;
    sim::ScopedStation stationScope_{&station_};
    StationFolder folder_;
    plat::MessageSink sink_;
    std::unique_ptr<TMainForm> form_;
    QString savedCwd_;

private:
    const bool withLibraries_;
};

}  // namespace testutil
