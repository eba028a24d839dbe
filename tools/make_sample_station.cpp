// Writes a sample program folder for the simulated station:
//   make_sample_station <folder>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "tools/sample_station.h"

// Exits with 0 on success, 1 when writing fails and 2 when the folder argument is missing.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_sample_station <folder>\n");
        return 2;
    }
    QString error;
    // A relative argument is resolved against the current directory, so error messages show the
    // full path.
    if (!sample::WriteSampleStation(QDir(QString::fromLocal8Bit(argv[1])).absolutePath(), &error)) {
        std::fprintf(stderr, "make_sample_station: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
