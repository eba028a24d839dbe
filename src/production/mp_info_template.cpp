#include "production/mp_info_template.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>

#include "hardware/file_helpers.h"
#include "hardware/msg_box.h"
#include "hardware/program_folder.h"
#include "platform/files.h"
#include "production/export_digests.h"

const char kLinuxToolFolderName[] = "File For Linux Tool";
const char kMpInfoTemplateFileName[] = "MPInfo5520RN.bin";

QString MpInfoTemplatePath() {
    return ProgramPath(QStringLiteral("%1\\%2").arg(QLatin1String(kLinuxToolFolderName),
                                                    QLatin1String(kMpInfoTemplateFileName)));
}

bool LoadMpInfoTemplate(const QString& path, MPInfoImage& image) {
    image.bytes.fill(0);
    QByteArray data;
    if (!plat::FileExists(path) || !plat::ReadWholeFile(path, data)) return false;
    const size_t n = std::min<size_t>(size_t(data.size()), mpinfo::kImageBytes);
    std::memcpy(image.data(), data.constData(), n);
    return n == mpinfo::kImageBytes;
}

// The run's template is flashed into every drive: only the file the system
// wrote (and recorded) is taken.
bool LoadMpInfoTemplate(MPInfoImage& image) {
    image.bytes.fill(0);
    QByteArray data;
    if (ReadRecordedFile(MpInfoTemplatePath(), data) != RecordedRead::Ok) return false;
    const size_t n = std::min<size_t>(size_t(data.size()), mpinfo::kImageBytes);
    std::memcpy(image.data(), data.constData(), n);
    return n == mpinfo::kImageBytes;
}

bool SaveMpInfoTemplate(const MPInfoImage& image) {
    return WriteRecordedFile(MpInfoTemplatePath(), image.data(), mpinfo::kImageBytes);
}

bool BuildPortMpInfo(const _TestProcedureStruct& config, const __SYSTEM_INI& station, PortMpInfoRequest& request,
                     PortIdentity& identity, MPInfoImage& image) {
    MPInfoImage templ;
    bool loaded = LoadMpInfoTemplate(templ);
    if (!loaded && station.ENSNINDICATOR != 0) {
        // A serial-number change run exports nothing and never flashes the image
        // built here (the flow rewrites the drive's own MP information): it takes
        // the template an earlier run left, or none.
        if (!LoadMpInfoTemplate(MpInfoTemplatePath(), templ)) templ.bytes.fill(0);
        loaded = true;
    }
    if (!loaded) {
        image = templ;
        ShowError(PortMpInfoResultMessage(PortMpInfoResult::TemplateMissing));
        return false;
    }
    const PortMpInfoResult result = BuildPortMpInfoImage(templ, config, station, request, identity, image);
    if (result == PortMpInfoResult::Ok) return true;
    ShowError(PortMpInfoResultMessage(result));
    return false;
}
