// Writes a starting corpus for each harness from the sample station's files:
//   fuzz_seeds <corpus folder>   (one sub-folder per harness)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "tools/sample_station.h"

namespace {

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Seed(const QString& corpus, const char* harness, const char* name, const QByteArray& bytes) {
    const QString dir = corpus + QLatin1Char('/') + QLatin1String(harness);
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/seed-") + QLatin1String(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    const QString corpus = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir tmp;
    const QString root = tmp.path() + QLatin1Char('/');
    QString error;
    if (!sample::WriteSampleStation(root, &error)) {
        std::fprintf(stderr, "sample station: %s\n", qPrintable(error));
        return 1;
    }
    const QByteArray config = Read(root + QStringLiteral("Config/Default.ini"));
    Seed(corpus, "ini_fuzz", "system", Read(root + QStringLiteral("System.ini")));
    Seed(corpus, "ini_fuzz", "config", config);
    Seed(corpus, "ini_fuzz", "flashset", Read(root + QStringLiteral("FlashSet.ini")));
    Seed(corpus, "ini_fuzz", "setting", Read(root + QStringLiteral("Setting.set")));
    // A section name holding a lone CR: a write to it was once taken and read back as something else.
    Seed(corpus, "ini_fuzz", "lone-cr-section", QByteArray("[A\rB]\nK=1\n"));
    Seed(corpus, "light_switch_fuzz", "default", Read(root + QStringLiteral("Config/Default_LightSwitch.csv")));
    const QByteArray db = Read(root + QStringLiteral("FlashDB/Flash.Set"));
    Seed(corpus, "flash_database_fuzz", "b17",
         QByteArray("\x2C\xC3\x08\x32\xE6\x30", 6) + "B17A_TLC_512Gb_8CE" + '\0' + db);
    // Station flags (14), port, two lengths, label, start serial, then the configuration.
    QByteArray mp(14, '\0');
    mp += char(3);
    mp += QByteArray("\x00\x00\x02\x00", 4) + QByteArray("\x00\x00\x0A\x00", 4);
    mp += QByteArray("Port 4 SN:QV5520TEST0001") + '\0' + QByteArray("QV5520TEST0001") + '\0' + config + '\0';
    Seed(corpus, "mp_info_fuzz", "default", mp);
    Seed(corpus, "line_host_fuzz", "start", QByteArray("\x0F\x00\x00\x00", 4) + char(20) + "START_TEST 1111000011" +
                                                char(4) + "SCAN" + char(8) + "CLOSE_AP");
    Seed(corpus, "firmware_loader_fuzz", "core", QByteArray("\x00\x05\x00\x00\x10\x00\x00", 7) + QByteArray(64, 'Z'));
    return 0;
}
