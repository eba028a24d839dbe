/*
 * Exercises the TCP line-host settings and link against a real local socket. Edits go through
 * ApplyTcpEdit into the shared SystemIni, and TcpHostText and the link take their address from
 * there, so each test sets the fields it needs before calling Toggle. Connection results arrive
 * through callbacks while qWaitFor runs the event loop.
 */
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

#include "common/station_folder.h"
#include "platform/ini_file.h"
#include "production/tcp_line_host.h"

using namespace linehost;

TEST(TcpLineHost, EditsBecomeSettingsAndAreWrittenWhenSystemIniExists) {
    testutil::StationFolder station;
    EXPECT_TRUE(ApplyTcpEdit(TcpField::IPHigh, QStringLiteral("300")));  // no range check
    EXPECT_EQ(SystemIni.IPHigh, 300);
    EXPECT_FALSE(QFile::exists(SystemIniPath()));                        // not made by an edit
    EXPECT_FALSE(ApplyTcpEdit(TcpField::IPHigh, QString()));             // empty: unchanged
    // Too large for a 32-bit int, so the edit is refused and the earlier 300 stays.
    EXPECT_FALSE(ApplyTcpEdit(TcpField::IPHigh, QStringLiteral("99999999999")));
    EXPECT_EQ(SystemIni.IPHigh, 300);

    QFile f(SystemIniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[TCP/IP]\r\nIPHigh=1\r\n");
    f.close();
    EXPECT_TRUE(ApplyTcpEdit(TcpField::Port, QStringLiteral("5001")));
    EXPECT_TRUE(ApplyTcpEdit(TcpField::IPLow, QStringLiteral("7")));
    plat::IniFile ini(SystemIniPath());
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("TCP/IP"), QStringLiteral("Port"), 0), 5001);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("TCP/IP"), QStringLiteral("IPLow"), 0), 7);
    SystemIni.IPMid1 = 0;
    SystemIni.IPMid2 = 0;
    // The first part is still the 300 edited in memory, not the 1 that the file was created with.
    EXPECT_EQ(TcpHostText(), QStringLiteral("300.0.0.7"));
}

TEST(TcpLineHost, ConnectsToALocalServerAndToggleDisconnects) {
    testutil::StationFolder station;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    SystemIni.IPHigh = 127;
    SystemIni.IPMid1 = 0;
    SystemIni.IPMid2 = 0;
    SystemIni.IPLow = 1;
    // listen was given no port, so the system picked a free one.
    SystemIni.Port = server.serverPort();
    TcpLineHostLink link;
    int connected = 0;
    link.onConnected = [&] { ++connected; };
    // False means a connection attempt has begun; the later call returns true because it ends a
    // live one.
    EXPECT_FALSE(link.Toggle());
    EXPECT_TRUE(QTest::qWaitFor([&] { return connected == 1; }, 5000));
    EXPECT_TRUE(link.Active());
    EXPECT_TRUE(link.Toggle());
    EXPECT_FALSE(link.Active());
}

TEST(TcpLineHost, ARefusedConnectionReportsItsError) {
    testutil::StationFolder station;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // Read before close, because a server that is not listening reports port 0.
    const quint16 port = server.serverPort();
    server.close();  // nothing listens there now
    SystemIni.IPHigh = 127;
    SystemIni.IPLow = 1;
    SystemIni.Port = port;
    TcpLineHostLink link;
    QString error;
    link.onError = [&](const QString& e) { error = e; };
    link.Toggle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !error.isEmpty(); }, 5000));
    SystemIni.Port = 70000;
    error.clear();
    link.Toggle();
    // No event loop runs in between, so a port above 65535 must be reported before Toggle returns.
    EXPECT_FALSE(error.isEmpty());
}
