// The program as a line script runs it: the built executable in a sample station
// folder, offscreen in screenshot mode (messages on standard error). Its exit code
// tells a normal close from an end because of an error.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include "common/temp_dir.h"
#include "tools/sample_station.h"

namespace {

// MP_BINARY_DIR names the build folder. With the variable unset this still gives a path, one that
// starts at the root, so SetUp checks the variable before its first call.
QString Built(const QString& rel) { return QString::fromLocal8Bit(qgetenv("MP_BINARY_DIR")) + QLatin1Char('/') + rel; }

// An exit code of -1 stands for a run without a normal end, so it matches neither the 0 nor the 1
// that the tests expect.
struct Outcome {
    int exitCode = -1;
    QString errors;
};

class ProgramExitTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no test starts a program in a
    // half-built folder.
    void SetUp() override {
        ASSERT_FALSE(qgetenv("MP_BINARY_DIR").isEmpty()) << "MP_BINARY_DIR is not set";
        ASSERT_TRUE(QFileInfo::exists(Built(QStringLiteral("mp5520rn")))) << "build the program first";
        QString error;
        ASSERT_TRUE(sample::WriteSampleStation(dir.Path(), &error)) << error.toStdString();
        // QFile::copy does not create folders, so the one for Sieve.dll has to exist before the
        // loop.
        QDir().mkpath(dir.File(QStringLiteral("SieveTestDll")));
        for (const char* f : {"mp5520rn", "SieveTestDll/Sieve.dll", "QV5518RNDLL.dll"})
            ASSERT_TRUE(QFile::copy(Built(QLatin1String(f)), dir.File(QLatin1String(f)))) << f;
        // The copy needs the execute right, or QProcess cannot start it.
        QFile(dir.File(QStringLiteral("mp5520rn"))).setPermissions(QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    }

    // Runs the program; picture: where the screenshot goes, page: MP_SCREENSHOT_PAGE.
    // clicks: MP_SCREENSHOT_CLICK.
    Outcome Run(const QStringList& arguments, const QString& page = QString(), QString picture = QString(),
                const QString& clicks = QString()) {
        if (picture.isEmpty()) picture = dir.File(QStringLiteral("shot.png"));
        QProcess p;
        // The child inherits the environment of the test; only the variables that steer the
        // program are set or removed below.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("MP_SCREENSHOT"), picture);
        // An empty argument removes the variable instead of setting it empty, so a value from the
        // calling shell cannot reach the program.
        if (page.isEmpty())
            env.remove(QStringLiteral("MP_SCREENSHOT_PAGE"));
        else
            env.insert(QStringLiteral("MP_SCREENSHOT_PAGE"), page);
        if (clicks.isEmpty())
            env.remove(QStringLiteral("MP_SCREENSHOT_CLICK"));
        else
            env.insert(QStringLiteral("MP_SCREENSHOT_CLICK"), clicks);
        env.remove(QStringLiteral("MP_STATION_FILE"));
        p.setProcessEnvironment(env);
        // The program looks for ./Config, so it has to run inside the station folder and not in
        // that of the test.
        p.setWorkingDirectory(dir.Path());
        p.start(dir.File(QStringLiteral("mp5520rn")), arguments);
        Outcome o;
        // The limit is 300000 ms, five minutes. A program that could not be started gives false
        // here as well.
        if (!p.waitForFinished(300000)) {
            p.kill();
            // The second wait collects the killed process before p is destroyed.
            p.waitForFinished();
            // Run returns a value, so it cannot use a fatal assertion; the failure is recorded and
            // the default Outcome goes back.
            ADD_FAILURE() << "the program did not end";
            return o;
        }
        // After a crash exitCode() has no meaning, so -1 takes its place.
        o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        o.errors = QString::fromLocal8Bit(p.readAllStandardError());
        return o;
    }

    testutil::TempDir dir;
};

TEST_F(ProgramExitTest, ScreenshotOfAShownPageEndsWithZero) {
    const Outcome o = Run({}, QStringLiteral("TS_Parameter"));
    EXPECT_EQ(o.exitCode, 0) << o.errors.toStdString();
    QFile png(dir.File(QStringLiteral("shot.png")));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    // The eight bytes read are the PNG signature, of which the first four are compared. The hex
    // escape ends before P, as P is no hex digit.
    EXPECT_TRUE(png.read(8).startsWith("\x89PNG"));
}

TEST_F(ProgramExitTest, EndsBecauseOfAnErrorWithOne) {
    struct Case {
        const char* name;
        QStringList arguments;
        const char* removed;   // file taken from the station first, or null
        const char* message;   // what standard error says
    };
    // The texts are parts of the expected output, since the check uses contains. "/s" without a
    // name leaves the name empty, hence the two spaces in "no  file".
    const Case cases[] = {
        {"configuration missing from Config", {QStringLiteral("/s"), QStringLiteral("Missing.ini")}, nullptr,
         "Error!There is no Missing.ini file in ./Config"},
        {"/s without a name", {QStringLiteral("/s")}, nullptr, "Error!There is no  file in ./Config"},
        {"pretest library missing", {}, "SieveTestDll/Sieve.dll", "Load DLL fail,Error Code="},
        {"sibling library missing", {}, "QV5518RNDLL.dll", "Load QV5518RN DLL fail,Error Code="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is set aside as "kept" and put back after the run, so each case lacks just its
        // own file.
        if (c.removed) {
            ASSERT_TRUE(QFile::rename(dir.File(QLatin1String(c.removed)), dir.File(QStringLiteral("kept"))));
        }
        const Outcome o = Run(c.arguments);
        // Exactly 1 is asked for: a crash or a timeout gives -1 and fails here too.
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_TRUE(o.errors.contains(QLatin1String(c.message))) << o.errors.toStdString();
        if (c.removed) {
            ASSERT_TRUE(QFile::rename(dir.File(QStringLiteral("kept")), dir.File(QLatin1String(c.removed))));
        }
    }
}

TEST_F(ProgramExitTest, RefusedScreenshotSaysWhy) {
    struct Case {
        const char* page;
        QString picture;
        const char* message;
    };
    const Case cases[] = {
        {"TS_Nowhere", QString(), "MP_SCREENSHOT_PAGE: no page is named \"TS_Nowhere\"; the pages shown are: "
                                  "TS_MultiDevice, TS_Parameter"},
        {"TS_KestraQOR", QString(), "MP_SCREENSHOT_PAGE: the station settings hide the page \"TS_KestraQOR\""},
        {"PL_FormBase", QString(), "no page is named \"PL_FormBase\""},  // a control, not a page
        {"TS_Parameter", QStringLiteral("/nonexistent-folder/shot.png"),
         "MP_SCREENSHOT: cannot write the picture to /nonexistent-folder/shot.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // A null picture makes Run fall back to shot.png in the station folder; only the last case
        // names a place that cannot be written.
        const Outcome o = Run({}, QLatin1String(c.page), c.picture);
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_TRUE(o.errors.contains(QLatin1String(c.message))) << o.errors.toStdString();
    }
}

// A menu item opens its modal dialog; the next entry clicks a button of that
// dialog, and the dialog is what the picture shows.
TEST_F(ProgramExitTest, ScreenshotClicksAMenuItemAndThenTheDialogItOpened) {
    const Outcome o = Run({}, QString(), QString(), QStringLiteral("MI_ErrorCodeDefine,Button_ShowSubErrorCode"));
    EXPECT_EQ(o.exitCode, 0) << o.errors.toStdString();
    const QImage shot(dir.File(QStringLiteral("shot.png")));
    // This is the size of the dialog, not of the main window. If the picture is missing, QImage is
    // null with size 0 x 0 and the check fails as well.
    EXPECT_EQ(shot.size(), QSize(517, 536));
}

}  // namespace
