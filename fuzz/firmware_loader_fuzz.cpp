// The firmware loader: the sample station's images, one of them damaged
// (overwritten at an offset, cut, grown or replaced), are loaded for the
// input's flash part or refused; a refused load leaves nothing to use.
#include <QDir>
#include <QDirIterator>
#include <algorithm>
#include <cstring>
#include <vector>

#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "fuzz/fuzz_support.h"
#include "production/firmware_images.h"
#include "tools/sample_station.h"

namespace {

struct Sample {
    QStringList files;  // relative paths of every file below Firmware/ and FlashDB/
    QList<QByteArray> contents;
};

// The harness's loaded set (in the program, the run controller's).
FirmwareImageBuffers& Loaded() {
    static FirmwareImageBuffers images;
    return images;
}

const Sample& SampleFolder() {
    static const Sample sample = [] {
        Sample s;
        const QString root = fuzz::Folder();
        sample::WriteSampleStation(root);
        ReadSystemIni();
        for (const char* sub : {"Firmware", "FlashDB"}) {
            QDirIterator it(root + QLatin1String(sub), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) s.files << it.next().mid(root.size());
        }
        s.files.sort();
        for (const QString& f : s.files) {
            QFile file(root + f);
            file.open(QIODevice::ReadOnly);
            s.contents << file.readAll();
        }
        AllocateImageBuffers(Loaded());
        return s;
    }();
    return sample;
}

const char* const kParts[] = {"B17A_TLC_512Gb_8CE", "B16A_TLC_256Gb(1V8)", "B27A_TLC_256Gb",
                              "B27B_TLC_512Gb",     "Hynix_V4_TLC_512Gb",  "N18A_QLC_1Tb"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Sample& s = SampleFolder();
    fuzz::Input in(data, size);
    const int part = in.Byte() % int(std::size(kParts));
    const int file = in.Byte() % int(s.files.size());
    const int mode = in.Byte() % 4;
    const uint32_t at = in.Word();
    const QByteArray piece = in.Rest();

    QByteArray damaged = s.contents[file];
    switch (mode) {
        case 0:  // overwritten at an offset inside the file
            if (!damaged.isEmpty()) {
                const qsizetype from = qsizetype(at % uint32_t(damaged.size()));
                damaged.replace(from, std::min(piece.size(), damaged.size() - from), piece);
            }
            break;
        case 1:  // cut
            damaged.truncate(qsizetype(at % uint32_t(damaged.size() + 1)));
            break;
        case 2:  // grown
            damaged += piece;
            break;
        default:  // replaced
            damaged = piece;
            break;
    }
    fuzz::Write(s.files[file], damaged);

    TestProcedure.clear();
    FirmwareLoadRequest request;
    request.partName = QLatin1String(kParts[part]);
    const FirmwareImageBuffers& images = Loaded();
    if (!LoadFirmwareAndTables(request, Loaded())) {
        FUZZ_CHECK(images.IspImageLength == 0);
        FUZZ_CHECK(images.MpIspLength == 0);
    } else {
        FUZZ_CHECK(images.IspImageLength == images.IspCore0Length + images.IspCore1Length);
        FUZZ_CHECK(images.IspImageLength <= image_capacity::kIspImage);
    }
    fuzz::Write(s.files[file], s.contents[file]);
    // The load copies the flash type's cores into Firmware\: put the copies back as well.
    for (int i = 0; i < s.files.size(); ++i)
        if (s.files[i].count(QLatin1Char('/')) == 1)
            fuzz::Write(s.files[i], s.contents[i]);
    return 0;
}
