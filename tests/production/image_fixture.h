#pragma once
// A sample program folder for the firmware-image tests: the generator's
// station, its station settings read, a clear configuration and no messages
// answered but recorded.
#include <QDir>
#include <QFile>
#include <cstring>

#include "common/station_folder.h"
#include "common/run_inputs.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "platform/messages.h"
#include "config/flash_database.h"
#include "production/firmware_images.h"
#include "tools/sample_station.h"
#include "tools/sample_station_files.h"

namespace testutil {

class SampleImages {
public:
    SampleImages() {
        ok_ = sample::WriteSampleStation(station.Root(), &error_);
        ReadSystemIni();
        TestProcedure.clear();
        testutil::TestImages().Clear();
        sink.Clear();
    }
    ~SampleImages() {
        testutil::TestImages().Clear();
        TestProcedure.clear();
    }
    bool Written() const { return ok_; }
    QString Error() const { return error_; }

    // Chooses the flash part as the flash list's change handler does.
    static void ChoosePart(const char* name) {
        std::memset(&FlashDbRecord, 0, sizeof(FlashDbRecord));
        std::strncpy(FlashDbRecord.PartName, name, sizeof(FlashDbRecord.PartName) - 1);
        LookupFlashRecord(FlashDbRecord);
    }
    FirmwareLoadRequest Request(const char* part) const {
        FirmwareLoadRequest r;
        r.partName = QLatin1String(part);
        return r;
    }
    // The bytes the generator wrote for the image at rel ('/' separated).
    static QByteArray Generated(const char* rel) {
        for (int i = 0; i < sample::kSampleImageCount; ++i)
            if (std::strcmp(sample::kSampleImages[i].path, rel) == 0) return sample::SampleImageContent(i);
        return QByteArray();
    }

    // The last message shown, for failure output.
    std::string LastMessage() const { return sink.Count() ? sink.Last().text.toStdString() : std::string(); }

    StationFolder station;
    plat::MessageSink sink;

private:
    bool ok_ = false;
    QString error_;
};

inline QByteArray Bytes(const std::vector<uint8_t>& v, int32_t from, int32_t length) {
    return QByteArray(reinterpret_cast<const char*>(v.data()) + from, length);
}
inline QByteArray Bytes(const uint8_t* p, int32_t length) { return QByteArray(reinterpret_cast<const char*>(p), length); }

}  // namespace testutil
