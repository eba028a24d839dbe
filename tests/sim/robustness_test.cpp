// A damaged station description: the parser refuses it with a reason or
// gives a description that builds a station; it never crashes.
#include <gtest/gtest.h>

#include "common/garbage.h"
#include "sim/station.h"
#include "sim/station_file.h"

namespace {

TEST(SimStationFileRobustness, DamagedDescriptionIsRefusedWithAReasonOrBuilds) {
    // Valid names are mixed with other spellings, numbers outside 1 to 12, one too large for an
    // integer and an empty name, so damage can strike at the header as well as at a key or value.
    const QList<QByteArray> sections = {"STATION", "station", "Drive 1", "drive 3", "Drive 0", "Drive -1",
                                        "Drive 99999999999", "Drive x", "Drive", ""};
    const QList<QByteArray> keys = {"kind", "Kind ", "system-disk", "boards", "switch", "serial", "model",
                                    "firmware", "rom-revision", "capacity", "flash-id", "mode", "bad-blocks",
                                    "present", "location", "unknown"};
    int built = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        // A failure reports its seed, which is enough to run that one case again.
        SCOPED_TRACE(seed);
        testutil::Garbage g(seed);
        const QByteArray text = g.IniFile(sections, keys);
        std::string error;
        const auto description = sim::ParseStationDescription(text.toStdString(), &error);
        if (!description) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        sim::Station station;
        sim::BuildStation(*description, station);
        ++built;
    }
    // Without this check the test would also pass if all 300 texts were refused and BuildStation
    // never ran.
    EXPECT_GT(built, 0);
}

}  // namespace
