/*
 * Checks how the helper program's parameter text is built and split, then starts the program
 * against a simulated station. Every fixture test works in a scratch current folder, where the
 * program file is looked for, and reads from the control server what the started program asked.
 * That server is a shared instance, so set-up notes its request count and the tests count on from
 * there.
 */
#include "hardware/dev_toggle.h"
#include "platform/carried_images.h"
#include "platform/os_version.h"
#include "sim/control_server.h"
#include "sim/pcie_tester.h"
#include "station_fixture.h"
#include "common/temp_dir.h"

#include <QDir>
#include <QFile>

namespace {

using hwtest::StationTest;

TEST(DevToggleParameters, HardwareIdentifierBySlotCount) {
    struct Case {
        int slotCount;
        const char* text;
    } cases[] = {{12, "chgproperty \"10B58618\""}, {8, "chgproperty \"10B58748\""},
                 {4, "chgproperty \"10B58748\""}, {0, "chgproperty \"10B58748\""}};
    for (const auto& c : cases) EXPECT_EQ(ChangeBridgePropertyParameters(c.slotCount), c.text) << c.slotCount;
    // Quotes hold blanks together and are removed, outer blanks vanish, and an empty quoted
    // argument survives as an empty entry.
    EXPECT_EQ(SplitParameters("chgproperty \"10B58748\""), (QStringList{"chgproperty", "10B58748"}));
    EXPECT_EQ(SplitParameters("  rescan  "), QStringList{"rescan"});
    EXPECT_EQ(SplitParameters("a \"b c\" \"\""), (QStringList{"a", "b c", ""}));
}

// Runs in a scratch working folder; the station's control socket records what the program asked.
class DevToggleTest : public StationTest {
protected:
    void SetUp() override {
        // Saved before the switch and restored in TearDown, so the scratch folder is no longer the
        // current one when work is destroyed.
        previous_ = QDir::currentPath();
        QDir::setCurrent(work.Path());
        tester = sim::PcieTester::Add(station, {sim::kPlx8748Id, 4});
        ASSERT_FALSE(plat::CarriedImageData(plat::CarriedImage::DevToggle64).isEmpty())
            << "the stand-in program mp_devtoggle was not built";
        handled = sim::ControlServer::Instance().RequestCount();
    }
    void TearDown() override { QDir::setCurrent(previous_); }
    bool ProgramThere() const { return QFile::exists(work.File(kDevToggleFileName)); }
    // The next request the station handles (waits in real time for the started program).
    std::string NextRequest() {
        auto& server = sim::ControlServer::Instance();
        // The wait takes a total count, hence handled + 1. On a time-out handled is not advanced,
        // so a later call waits for the same request.
        if (!server.WaitForRequests(handled + 1, 20000)) return "(none)";
        return server.Requests()[size_t(handled++)];
    }

    testutil::TempDir work;
    std::shared_ptr<sim::PcieTester> tester;
    int handled = 0;

private:
    QString previous_;
};

TEST_F(DevToggleTest, WritesTheFormThatFitsTheSystem) {
    for (bool wow64 : {true, false}) {
        plat::ScopedWow64Info scope({true, wow64});
        // The second pass finds the first pass's file still in place, so it also shows that an
        // existing program is overwritten.
        ASSERT_TRUE(WriteDevToggleProgram());
        QFile f(work.File(kDevToggleFileName));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), plat::CarriedImageData(wow64 ? plat::CarriedImage::DevToggle64
                                                            : plat::CarriedImage::DevToggle32));
    }
}

TEST_F(DevToggleTest, RestartWaitsAndRemovesTheProgram) {
    RestartDevices();
    // Waited for: the station has the request before the runner returns.
    EXPECT_EQ(sim::ControlServer::Instance().RequestCount(), handled + 1);
    EXPECT_EQ(NextRequest(), "restart");
    EXPECT_FALSE(ProgramThere());
}

TEST_F(DevToggleTest, RescanKeepsOrRemovesTheProgram) {
    RescanDevices(false);
    EXPECT_EQ(NextRequest(), "rescan");
    EXPECT_TRUE(ProgramThere());
    // Taken after the first rescan has been handled, so only the removing call counts towards the
    // 500 ms.
    const uint64_t start = clock.ElapsedMs();
    RescanDevices(true);
    EXPECT_EQ(NextRequest(), "rescan");
    EXPECT_FALSE(ProgramThere());
    EXPECT_GE(clock.ElapsedMs() - start, 500u);  // one pass of the deletion loop
    EXPECT_GE(tester->Rescans(), 2);
}

TEST_F(DevToggleTest, ChangePropertyNamesTheSwitch) {
    ChangeBridgeProperty(4);
    EXPECT_EQ(NextRequest(), "chgproperty 10B58748");
    EXPECT_FALSE(ProgramThere());
    ChangeBridgeProperty(12);
    EXPECT_EQ(NextRequest(), "chgproperty 10B58618");
    // The station's switch took its update (the 12-slot identifier names no switch here).
    EXPECT_EQ(tester->HardwareUpdates(), 1);
}

TEST_F(DevToggleTest, NothingStartsWhenTheProgramCannotBeWritten) {
    QDir(work.Path()).mkdir(kDevToggleFileName);  // a folder where the file would go
    RescanDevices(true);
    RestartDevices();
    ChangeBridgeProperty(8);
    // One wait covers all three calls: any single request would lift the count to handled + 1
    // within the 300 ms.
    EXPECT_FALSE(sim::ControlServer::Instance().WaitForRequests(handled + 1, 300));
}

}  // namespace
