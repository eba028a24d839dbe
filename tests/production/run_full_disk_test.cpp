// The configuration save at the run's finish on a full disk: the program
// folder's "Config" folder lies on a small file system that is full (a tmpfs
// where this process may mount one, else a file-size limit that fails every
// write the same way). The old configuration stays byte for byte and the
// program says it could not write it.
#include "production/run_fixture.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>

#include "platform/messages.h"

namespace {

using namespace runtest;

class RunFullDiskTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        config_ = QDir(folder.File(QStringLiteral("Config"))).absolutePath();
        mounted_ = ::mount("tmpfs", config_.toLocal8Bit().constData(), "tmpfs", 0, "size=64k") == 0;
        ini_ = config_ + QStringLiteral("/Default.ini");
        old_ = "[TESTPROCEDURE]\r\nFailTimeOut=30\r\nSERIALBEGIN=OLD0000001\r\n";
        QFile f(ini_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(old_), old_.size());
        f.close();
        if (mounted_) {
            // Fill what is left of the file system.
            QFile filler(config_ + QStringLiteral("/filler.bin"));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(512, 'x');
            while (filler.write(block) == block.size()) {
            }
        }
    }
    void TearDown() override {
        LiftLimit();
        if (mounted_) ::umount2(config_.toLocal8Bit().constData(), MNT_DETACH);
        RunTest::TearDown();
    }
    // Without a tmpfs: every write beyond one byte fails from now on.
    void LimitFileSize() {
        if (mounted_) return;
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = 1;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        limited_ = true;
    }
    void LiftLimit() {
        if (!limited_) return;
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        limited_ = false;
    }
    QByteArray Read() const {
        QFile f(ini_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(cannot be read)");
    }

    QString config_, ini_;
    QByteArray old_;
    bool mounted_ = false, limited_ = false;
    rlimit saved_{};
    plat::MessageSink sink_;
};

TEST_F(RunFullDiskTest, TheConfigurationSavedAtTheFinishKeepsTheOldFileAndSaysSo) {
    controller.BTN_MultiDeviceStart2Click();
    LimitFileSize();
    PollUntilFinished();
    LiftLimit();
    ASSERT_FALSE(controller.Running());
    EXPECT_EQ(Read(), old_) << (mounted_ ? "tmpfs" : "file-size limit");
    bool said = false;
    for (const auto& m : sink_.Messages())
        said = said || (m.text.startsWith(QStringLiteral("Unable to write to ")) &&
                         m.text.endsWith(QStringLiteral("Default.ini"), Qt::CaseInsensitive));
    EXPECT_TRUE(said);
    // No temporary file is left behind.
    const QStringList left = QDir(config_).entryList(QDir::Files);
    for (const QString& name : left)
        EXPECT_TRUE(name == QLatin1String("Default.ini") || name == QLatin1String("filler.bin")) << name.toStdString();
}

}  // namespace
