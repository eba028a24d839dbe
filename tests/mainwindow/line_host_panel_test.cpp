// The line-host links of the window: a line host on a pseudo-terminal linked as
// dosdevices/com1, and the TCP/IP group against a local server.
#include <QHostAddress>
#include <QTest>
#include <QTcpServer>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "mainwindow/run_panel.h"
#include "mainwindow/pages/line_host_panel.h"
#include "production/port_map.h"
#include "mainwindow/parameter_page_fixture.h"
#include "platform/ini_file.h"

namespace {

// Plays the line host on the master end, while the panel opens the slave end through the com1
// link.
class LineHostPanelTest : public ParameterPageTest {
protected:
    // -1 means not opened, so that TearDown closes only what LinkPty opened; the TCP tests leave
    // both alone.
    int master = -1, slave = -1;
    void TearDown() override {
        ParameterPageTest::TearDown();
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    // Call it before the serial box is ticked, because the link has to exist when the port is
    // opened. The test keeps its own slave descriptor open, since on Linux reads on the master
    // fail while nobody holds the slave. A failed assertion leaves only this helper, not the
    // calling test.
    void LinkPty() {
        char name[256] = {};
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        termios t{};
        tcgetattr(master, &t);
        // Raw mode stops the terminal from echoing the host's commands back or translating line
        // ends, either of which would spoil the exact byte comparisons.
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        // Without O_NONBLOCK the read loop in HostReads would hang once the terminal is empty, and
        // the event loop with it.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        QDir().mkpath(ProgramFolderPath + "dosdevices");
        ASSERT_TRUE(QFile::link(QString::fromLatin1(name), ProgramFolderPath + "dosdevices/com1"));
    }
    void HostSends(const QByteArray& b) { ASSERT_EQ(write(master, b.constData(), b.size()), b.size()); }
    // Processes events while waiting, so the panel can answer. It returns what came within 5
    // seconds, which may be fewer or more than n bytes; the caller's comparison finds both.
    QByteArray HostReadsAtLeast(int n) {
        QByteArray got;
        (void)QTest::qWaitFor([&] { got += HostReads(); return got.size() >= n; }, 5000);
        return got;
    }
    void Grab(form::ControlName name) const {
        const QByteArray folder = qgetenv("MP_GRAB_DIR");
        // Pictures are saved only when MP_GRAB_DIR is set.
        if (!folder.isEmpty()) C(name)->grab().save(QString::fromLocal8Bit(folder) + "/" + name.String() + ".png");
    }
    QByteArray HostReads() {
        QByteArray all;
        char buf[256];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) all.append(buf, n);
        return all;
    }
};

TEST_F(LineHostPanelTest, ALineHostScansStartsCollectsTheResultAndClosesTheProgram) {
    Open([](__SYSTEM_INI& s) { s.QORMPMode = 1; });  // the serial link belongs to the customer production mode
    LinkPty();
    QFile ini(ProgramFolderPath + "System.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Starts from 0, so that the 1 read back further down can only come from ticking the box.
    ini.write("[RS232]\r\nEnableUART=0\r\n");
    ini.close();
    form->show();
    form->QORMPModePageInit();
    LineHostPanel& panel = *form->LineHost;
    int rescans = 0;
    form->Hooks.rescanPorts = [&] { ++rescans; };
    uint32_t startedWith = 0;
    form->Run->Station().SelectedPortMask = 0xFFF;  // every port holds a drive
    // The hook records the mask instead of starting a run; 0 means that no start has come yet.
    panel.Control().startRun = [&] { startedWith = panel.Control().SelectedPortMask(); };

    EXPECT_EQ(Text("Label_RS232CurrentStatus"), "Standby");
    Set("CheckBox_EnableRS232", true);  // the first list entry opens COM1
    EXPECT_EQ(Text("Label_RS232CurrentStatus"), "Connected");
    EXPECT_EQ(plat::IniFile(ProgramFolderPath + "System.ini").ReadInteger("RS232", "EnableUART", 0), 1);

    HostSends("SCAN");
    // 10 is the length of SCAN_READY; the text has no line end.
    EXPECT_EQ(HostReadsAtLeast(10), QByteArray("SCAN_READY"));
    EXPECT_EQ(rescans, 1);
    EXPECT_EQ(Text("Edit_RS232RcvString"), "SCAN");
    Grab("GroupBox_RS232Option");

    HostSends("START_TEST 1111");
    EXPECT_TRUE(QTest::qWaitFor([&] { return startedWith == 0xFFFu; }, 5000));
    panel.Session().SetPortResult(2, 0x50);
    // No run takes place here, so the test sets the result and sends the line itself.
    panel.SendResultLineRS232();
    // Five codes of two digits and a space make 15 bytes: a leading 00, then one code per port
    // character. Port 2 counts from 0, so its 50 is the third of the four.
    EXPECT_EQ(HostReadsAtLeast(15), QByteArray("00 00 00 50 00 "));

    HostSends("CLOSE_AP");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
    EXPECT_FALSE(panel.SerialOpen());
}

// The close powers the testers back on with messages processed: a command that
// arrives then (the line host already asking the next start of the program)
// starts no run and is not answered.
TEST_F(LineHostPanelTest, CommandsArrivingWhileTheWindowClosesAreNotActedOn) {
    Open([](__SYSTEM_INI& s) { s.QORMPMode = 1; });
    LinkPty();
    form->QORMPModePageInit();
    LineHostPanel& panel = *form->LineHost;
    int starts = 0;
    panel.Control().startRun = [&] { ++starts; };
    Set("CheckBox_EnableRS232", true);
    ASSERT_TRUE(panel.SerialOpen());
    QByteArray answered;
    bool poweredOn = false;
    // the power-on of the close (Stop, or Power On with the inbox driver)
    form->CloseSteps.stop = form->CloseSteps.powerOn = [&] {
        poweredOn = true;
        HostSends("SCAN");
        // qWait keeps the event loop running, which gives the panel every chance to read the
        // command while the window closes. The pause also keeps the two commands apart.
        QTest::qWait(700);
        HostSends("START_TEST 1111");
        QTest::qWait(700);
        // Read here, before the close goes on, so that an answer sent during the power-on is not
        // missed.
        answered = HostReads();
    };
    // An active run that was not stopped makes FormClose go through the power-on step.
    form->Run->Flags().RunActive = 1;
    form->Run->Flags().RunStopped = 0;
    form->FormClose();
    form->Run->Flags().RunActive = 0;
    // If the step had not run, no command would have been sent and the checks below would pass
    // without meaning.
    ASSERT_TRUE(poweredOn);
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(answered, QByteArray());
    EXPECT_FALSE(panel.SerialOpen());
}

TEST_F(LineHostPanelTest, APortThatCannotOpenShowsConnectFailAndUntickStandsBy) {
    Open();
    form->QORMPModePageInit();
    C<QComboBox>("ComboBox_COMPort")->setCurrentIndex(24);  // COM25: /dev/ttyS24, not on this machine
    Set("CheckBox_EnableRS232", true);
    EXPECT_EQ(Text("Label_RS232CurrentStatus"), "Connect Fail");
    // The setting follows the box, not the port: it stays 1 although the open failed, and only
    // unticking clears it.
    EXPECT_EQ(SystemIni.EnableUART, 1);
    Set("CheckBox_EnableRS232", false);
    EXPECT_EQ(Text("Label_RS232CurrentStatus"), "Standby");
    EXPECT_EQ(SystemIni.EnableUART, 0);
}

TEST_F(LineHostPanelTest, TcpGroupTakesDigitsConnectsAndShowsConnected) {
    Open([](__SYSTEM_INI& s) { s.ENABLENETCONNECT = 1; });
    // The return value is the key after the filter: 0 for a swallowed letter, while backspace
    // passes unchanged.
    EXPECT_EQ(Type("Edit_IP1", u'a'), 0);
    EXPECT_EQ(Type("Edit_IP1", u'\b'), u'\b');
    QTcpServer server;
    // Without a port number the system picks a free one, so parallel tests do not collide.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    C<QLineEdit>("Edit_IP1")->setText("127");
    C<QLineEdit>("Edit_IP2")->setText("0");
    C<QLineEdit>("Edit_IP3")->setText("0");
    C<QLineEdit>("Edit_IP4")->setText("1");
    C<QLineEdit>("Edit_TCPIPPort")->setText(QString::number(server.serverPort()));
    // The setting changes with the text, before Connect is clicked.
    EXPECT_EQ(SystemIni.Port, server.serverPort());
    Click("Button_ConnectTCPIP");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Text("Label_CurrentTCPIPStatus") == QString("Connected"); }, 5000));
    Grab("GroupBox_TCPIP");
    Click("Button_ConnectTCPIP");  // disconnects; the label keeps its text
    EXPECT_FALSE(form->LineHost->TcpActive());
    EXPECT_EQ(Text("Label_CurrentTCPIPStatus"), "Connected");
}

TEST_F(LineHostPanelTest, ARefusedTcpConnectionShowsError) {
    Open();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    // Closing the server leaves a port number on which nobody listens, so the connection is
    // refused at once rather than timing out.
    server.close();
    C<QLineEdit>("Edit_IP1")->setText("127");
    C<QLineEdit>("Edit_IP4")->setText("1");
    C<QLineEdit>("Edit_TCPIPPort")->setText(QString::number(port));
    Click("Button_ConnectTCPIP");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Text("Label_CurrentTCPIPStatus") == QString("Error"); }, 5000));
}

}  // namespace
