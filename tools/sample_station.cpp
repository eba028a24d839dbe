#include "tools/sample_station.h"

#include "tools/sample_station_files.h"

#include <QDir>
#include <QFile>

namespace sample {

namespace {

bool WriteText(const QString& path, const QByteArray& lfText, QString* error) {
    QByteArray crlf = lfText;
    crlf.replace("\n", "\r\n");
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(crlf) != crlf.size()) {
        if (error) *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

const char kSystemIni[] =
    "[FUNCTION]\n"
    "DefaultPassword=qv\n"
    "ENABLENEWPSD=0\n"
    "NEWPASSWORDSTR=\n"
    "UseInboxDriver=0\n"
    "EnableFWPretest=0\n"
    "\n"
    "[OPTION]\n"
    "SaveLogFile=1\n"
    "DoClearSmart=0\n"
    "\n"
    "[INITIAL]\n"
    "IniName=Default\n"
    "\n"
    "[RS232]\n"
    "EnableUART=0\n"
    "ComportIndex=0\n"
    "RS232Parity=0\n"
    "\n"
    "[TCP/IP]\n"
    "IPHigh=127\n"
    "IPMid1=0\n"
    "IPMid2=0\n"
    "IPLow=1\n"
    "Port=5000\n"
    "\n"
    "[SLCNSSET]\n"
    "Item0=0%\n"
    "Item1=10%\n"
    "Item2=25%\n"
    "Item3=50%\n";

const char kDefaultIni[] =
    "[TESTPROCEDURE]\n"
    "SNMask=ZEL####\n"
    "\n";

}  // namespace

bool WriteSampleStation(const QString& folder, QString* error) {
    const QString root = folder.endsWith('/') ? folder : folder + '/';
    for (const char* d : {"Config", "FlashDB", "Firmware", "Tables", "DriveSetting", "SieveTestDll"})
        QDir().mkpath(root + d);
    return WriteText(root + "System.ini", kSystemIni, error) &&
           WriteText(root + "Config/Default.ini", kDefaultIni, error) &&
           WriteStationCompanionFiles(root, error);
}

}  // namespace sample
