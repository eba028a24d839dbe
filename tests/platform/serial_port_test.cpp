/*
 * Tests how COM names become device paths and how a serial link reads, splits and writes data,
 * with a pseudo-terminal in place of hardware. The fixture links the slave's path into a temporary
 * folder as com1 and plays the far end through the master. Chunks come back through onChunk, and
 * the tests wait for them with Qt's wait helpers, which keep events running.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "common/temp_dir.h"
#include "platform/serial_port.h"

namespace {

// A pseudo-terminal pair: the program's port is linked to the slave side as
// dosdevices/com1 of a program folder; the test is the line host on the master side.
struct PtyLine : ::testing::Test {
    testutil::TempDir folder;
    int master = -1;
    // Held open until TearDown, so the master sees no hang-up while the link has the slave closed.
    // The -1 marks a descriptor that was not opened and must not be closed.
    int slave = -1;

    void SetUp() override {
        char name[256] = {};
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        termios t{};
        tcgetattr(master, &t);
        // Raw mode turns off echo, line buffering and newline translation, which would alter or
        // hold back the bytes.
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        // HostReads loops until read has nothing more to give; on a blocking master it would hang
        // there.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        QDir().mkpath(folder.File("dosdevices"));
        ASSERT_TRUE(QFile::link(QString::fromLatin1(name), folder.File("dosdevices/com1")));
    }
    void TearDown() override {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    // ASSERT returns from this helper only: a short write fails the test, but the caller carries
    // on.
    void HostSends(const QByteArray& b) { ASSERT_EQ(write(master, b.constData(), b.size()), b.size()); }
    // Gathers the reply in rounds, as it may arrive in pieces. After 5 seconds it returns what it
    // has, so the caller's comparison shows what is missing.
    QByteArray HostReadsAtLeast(int n) {
        QByteArray got;
        (void)QTest::qWaitFor([&] { got += HostReads(); return got.size() >= n; }, 5000);
        return got;
    }
    QByteArray HostReads() {
        QByteArray all;
        char buf[256];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) all.append(buf, n);
        return all;
    }
};

}  // namespace

TEST(SerialPortName, ComNamesMapToDosdevicesOrTtyS) {
    testutil::TempDir folder;
    EXPECT_EQ(plat::ResolveSerialPortName(QStringLiteral("\\\\.\\COM1"), folder.Path()), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(plat::ResolveSerialPortName(QStringLiteral("\\\\.\\com25"), folder.Path()), QStringLiteral("/dev/ttyS24"));
    // An entry in dosdevices wins over the numbered default, which would be /dev/ttyS2 for COM3.
    folder.Write("dosdevices/com3", "");
    EXPECT_EQ(plat::ResolveSerialPortName(QStringLiteral("\\\\.\\COM3"), folder.Path()), folder.File("dosdevices/com3"));
    // COM0 has no port below it, since COMn maps to ttyS(n-1), and text after the number must not
    // reach the path.
    for (const char* bad : {"COM1", "\\\\.\\COM0", "\\\\.\\COM1/../x", "\\\\.\\LPT1", "/dev/ttyS0", ""})
        EXPECT_TRUE(plat::ResolveSerialPortName(QString::fromLatin1(bad), folder.Path()).isEmpty()) << bad;
}

TEST_F(PtyLine, ChunksArriveInOrderAtMost64BytesAndWritesReachTheHost) {
    plat::SerialLink link;
    ASSERT_TRUE(link.Open(QStringLiteral("\\\\.\\COM1"), 0, folder.Path()));  // a pseudo-terminal takes no parity
    EXPECT_EQ(link.DevicePath(), folder.File("dosdevices/com1"));
    std::vector<QByteArray> chunks;
    link.onChunk = [&](const QByteArray& c) { chunks.push_back(c); };

    // 70 bytes are one full chunk of 64 and a rest of 6.
    HostSends(QByteArray(70, 'x'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return chunks.size() == size_t(2); }, 5000));
    EXPECT_EQ(chunks[0], QByteArray(64, 'x'));
    EXPECT_EQ(chunks[1], QByteArray(6, 'x'));

    ASSERT_TRUE(link.Write("SCAN_READY"));
    EXPECT_EQ(HostReadsAtLeast(10), QByteArray("SCAN_READY"));
}

TEST_F(PtyLine, AChunkHandedOverWhileTheOwnerIsBusyWaitsForIt) {
    plat::SerialLink link;
    ASSERT_TRUE(link.Open(QStringLiteral("\\\\.\\COM1"), 0, folder.Path()));
    std::vector<QByteArray> chunks;
    int depth = 0, maxDepth = 0;
    link.onChunk = [&](const QByteArray& c) {
        // Counts nested calls. The first call sends more data and then runs events, so a link that
        // delivered it straight away would re-enter here and raise maxDepth to 2.
        maxDepth = std::max(maxDepth, ++depth);
        chunks.push_back(c);
        if (chunks.size() == 1) {
            HostSends("second");
            QTest::qWait(800);  // the handler processes events, as the window's handlers do
        }
        --depth;
    };
    HostSends("first");
    EXPECT_TRUE(QTest::qWaitFor([&] { return chunks.size() == size_t(2); }, 5000));
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(chunks[1], QByteArray("second"));
}

// A burst larger than the queues, handled by an owner that runs the window's
// events in each chunk: the link keeps reading, drops what it cannot keep,
// and the command sent after the burst arrives.
TEST_F(PtyLine, ABurstNeverStopsTheReading) {
    plat::SerialLink link;
    ASSERT_TRUE(link.Open(QStringLiteral("\\\\.\\COM1"), 0, folder.Path()));
    std::vector<QByteArray> chunks;
    link.onChunk = [&](const QByteArray& c) {
        chunks.push_back(c);
        QTest::qWait(20);
    };
    HostSends(QByteArray(3000, 'x'));
    // Kept whole, 3000 bytes make 47 chunks, about 940 ms at 20 ms each. The pause outlasts that,
    // so SCAN is not joined to the tail of the burst.
    QTest::qWait(1500);
    HostSends("SCAN");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !chunks.empty() && chunks.back() == "SCAN"; }, 10000))
        << chunks.size() << " chunks, the last " << (chunks.empty() ? "" : chunks.back().left(8).toStdString());
}

TEST(SerialPort, AMissingDeviceDoesNotOpen) {
    testutil::TempDir folder;
    QDir().mkpath(folder.File("dosdevices"));
    // The link's target is never created, so the name exists but there is no device to open.
    QFile::link(folder.File("nothing"), folder.File("dosdevices/com2"));
    plat::SerialLink link;
    EXPECT_FALSE(link.Open(QStringLiteral("\\\\.\\COM2"), 0, folder.Path()));
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.Write("x"));
    EXPECT_FALSE(link.Open(QStringLiteral("\\\\.\\COM2"), 5, folder.Path()));
}
