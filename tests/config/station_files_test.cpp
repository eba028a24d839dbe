/*
 * Checks the readers of the station's smaller settings: the driving set of FlashSet.ini, the
 * serial change table, image and caption that follow Setting.set, and the percentage items of
 * System.ini. A StationFolder holds the files of a test; they are put there first, then a reader
 * is called, and most results are looked up in globals such as SystemIni, SerialChangeTable and
 * MpIspImageLength. These globals outlive a single read, so several tests plant an old value first
 * to see whether the read clears or keeps it.
 */
#include <gtest/gtest.h>

#include "common/station_folder.h"
#include "config/station_files.h"
#include "config/system_ini.h"
#include "platform/messages.h"
#include "config/mpisp_image.h"

namespace {

using testutil::StationFolder;

// Copies the whole field by its size rather than up to a NUL, so leftover bytes show and a full
// field without a terminator can be compared. Positions start at 0: PHYSICALDRIVE1 is position 0.
QByteArray SerialOf(int position) {
    const auto& e = SerialChangeTable[position];
    return QByteArray(e.SerialNumber, sizeof(e.SerialNumber));
}
QByteArray ModelOf(int position) {
    const auto& e = SerialChangeTable[position];
    return QByteArray(e.ModelName, sizeof(e.ModelName));
}
QByteArray Padded(const QByteArray& text, int size) {
    // std::min keeps the zero count from going negative: six characters in a field of 21 get 15
    // zeros, and 25 characters are cut to 21 and get none.
    return text.left(size) + QByteArray(size - std::min<int>(size, text.size()), '\0');
}

TEST(FlashSetIni, ReadsTheDrivingSet) {
    StationFolder station;
    // The driving values of a channel are read in base 16 with or without 0x and stop at the first
    // character that does not fit: ab is 171 and 1G is 1. A text with no number, x, gives 0, and
    // so does channel 2, which has no keys.
    station.Text("FlashSet.ini",
                 "[FlashDrivingSet]\n"
                 "FlashODT=2\nFlashDriving=5\n"
                 "ControlIODrivingCH0=0x1F\nDataDrivingCH0=1G\nControllerODTCH0=3\nSchmittWindowCH0=4\n"
                 "ControlIODrivingCH1=ab\nDataDrivingCH1=0X10\nControllerODTCH1=x\n"
                 "ControlIODrivingCH3=7\nSchmittWindowCH3=-2\n");
    ReadFlashSetIni();
    const auto& s = SystemIni;
    EXPECT_EQ(s.FlashSetLoaded, 1);
    EXPECT_EQ(s.FlashODT, 2);
    EXPECT_EQ(s.FlashDriving, 5);
    EXPECT_EQ(s.ControlIODrivingCH[0], 31);
    EXPECT_EQ(s.DataDrivingCH[0], 1);
    EXPECT_EQ(s.ControllerODTCH[0], 3);
    EXPECT_EQ(s.SchmittWindowCH[0], 4);
    EXPECT_EQ(s.ControlIODrivingCH[1], 0xAB);
    EXPECT_EQ(s.DataDrivingCH[1], 0x10);
    EXPECT_EQ(s.ControllerODTCH[1], 0);
    EXPECT_EQ(s.ControlIODrivingCH[2], 0);
    EXPECT_EQ(s.ControlIODrivingCH[3], 7);
    EXPECT_EQ(s.SchmittWindowCH[3], -2);
}

TEST(FlashSetIni, MissingFileLeavesTheSetUnloaded) {
    StationFolder station;
    SystemIni.FlashSetLoaded = 1;
    ReadFlashSetIni();
    EXPECT_EQ(SystemIni.FlashSetLoaded, 0);
}

TEST(SettingSet, FillsTheSerialChangeTable) {
    StationFolder station;
    const QByteArray sn25 = "SN34567890123456789012345";
    const QByteArray md45 = "MD345678901234567890123456789012345678901234X";
    // The number in the key minus 1 is the table position, so drive 12 lands at 11. A key with a
    // leading zero, 01, is not taken for drive 1, and ABC123 stays at position 0.
    station.Text("Setting.set", "[SNINDICATOR]\nENSNINDICATOR=1\n"
                                "PHYSICALDRIVE1_SN=ABC123\nPHYSICALDRIVE1_MD=Model One\n"
                                "PHYSICALDRIVE2_SN=" + sn25 + "\nPHYSICALDRIVE2_MD=" + md45 + "\n"
                                "PHYSICALDRIVE3_SN=\n"
                                "PHYSICALDRIVE12_SN=DEFAULT0001\n"
                                "PHYSICALDRIVE01_SN=NOT_THIS_ONE\n");
    // Stale entries are cleared by the read.
    std::memset(SerialChangeTable[3].SerialNumber, 'Z', 5);
    ReadSettingSet();
    EXPECT_EQ(SystemIni.ENSNINDICATOR, 1);
    EXPECT_EQ(SerialOf(0), Padded("ABC123", 21));
    EXPECT_EQ(ModelOf(0), Padded("Model One", 41));
    EXPECT_EQ(SerialOf(1), sn25.left(21));  // full field, no terminating zero
    EXPECT_EQ(ModelOf(1), md45.left(41));
    EXPECT_EQ(SerialOf(2), QByteArray(21, '\0'));  // present but empty
    EXPECT_EQ(SerialOf(3), QByteArray(21, '\0'));
    EXPECT_EQ(SerialOf(11), Padded("DEFAULT0001", 21));
    EXPECT_EQ(ModelOf(11), QByteArray(41, '\0'));
}

TEST(SettingSet, ModeOnWithoutDriveKeysClearsTheTable) {
    StationFolder station;
    station.Text("Setting.set", "[SNINDICATOR]\nENSNINDICATOR=1\n");
    SerialChangeTable[5].ModelName[0] = 'M';
    ReadSettingSet();
    EXPECT_EQ(SystemIni.ENSNINDICATOR, 1);
    for (int i = 0; i < kSerialChangePositions; ++i) {
        EXPECT_EQ(SerialOf(i), QByteArray(21, '\0'));
        EXPECT_EQ(ModelOf(i), QByteArray(41, '\0'));
    }
}

TEST(SettingSet, DeletedFileKeepsTheMode) {
    StationFolder station;
    station.Text("Setting.set", "[SNINDICATOR]\nENSNINDICATOR=1\nPHYSICALDRIVE1_SN=KEEP\n");
    ReadSettingSet();
    QFile::remove(station.File("Setting.set"));
    // Unlike a file without drive keys, which empties the table, a missing file leaves both the
    // mode and the table as they were.
    ReadSettingSet();
    EXPECT_EQ(SystemIni.ENSNINDICATOR, 1);
    EXPECT_EQ(SerialOf(0), Padded("KEEP", 21));
}

TEST(SettingSet, MpIspImageInTheChangeMode) {
    struct Case {
        const char* name;
        bool mode;
        int imageSize;  // -1: no file
        int expectedLength;
    };
    const Case cases[] = {
        {"image read", true, 1000, 1000},
        {"image filling the buffer", true, kMpIspImageCapacity, kMpIspImageCapacity},
        {"image too large", true, kMpIspImageCapacity + 1, -1},
        {"no image keeps the length", true, -1, 77},
        {"mode off reads nothing", false, 1000, 77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationFolder station;
        station.Text("Setting.set", c.mode ? "[SNINDICATOR]\nENSNINDICATOR=1\n" : "[SNINDICATOR]\n");
        if (c.imageSize >= 0) station.Image("Firmware/MPISP5520.bin", c.imageSize);
        // 77 is a marker: it survives when no image is read, while an image above the capacity
        // sets -1.
        MpIspImageLength = 77;
        ReadSettingSet();
        EXPECT_EQ(MpIspImageLength, c.expectedLength);
        if (c.expectedLength > 0) {
            // In the rows that keep 77 this looks at byte 76, still filled by the images of the
            // earlier rows, so those rows must come first.
            EXPECT_EQ(MpIspImage[c.expectedLength - 1], 0x5A);
        }
    }
}

TEST(SettingSet, CaptionWordFollowsTheMode) {
    struct Case {
        bool mode;
        const char* before;
        const char* after;
    };
    // The two words are padded to the same width: Forge with five spaces and Tagwright with one
    // are both 10 characters, so V1.02 keeps its column. A caption without the word is left alone.
    const Case cases[] = {
        {true, "QV5520RN Forge     V1.02", "QV5520RN Tagwright V1.02"},
        {true, "QV5520RN Tool", "QV5520RN Tool"},
        {true, "QV5520RN Forge", "QV5520RN Tagwright"},  // the caption ends sooner: it grows
        {false, "QV5520RN Tagwright V1.02", "QV5520RN Forge     V1.02"},
        {false, "QV5520RN Forge     V1.02", "QV5520RN Forge     V1.02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        StationFolder station;
        testutil::RecordingUiEffects ui;
        ui.caption = QLatin1String(c.before);
        SetSystemIniUiEffects(&ui);
        station.Text("Setting.set", c.mode ? "[SNINDICATOR]\nENSNINDICATOR=1\n" : "[SNINDICATOR]\nENSNINDICATOR=0\n");
        ReadSettingSet();
        EXPECT_EQ(ui.caption, QLatin1String(c.after));
    }
}

TEST(SlcNsPercentage, ItemsOfSystemIni) {
    struct Case {
        const char* name;
        const char* ini;  // nullptr: no System.ini
        bool applies;
        QStringList items;
        bool errorBox;
    };
    // Items are read from 0 upward until one is missing, is NN or is invalid; the ones before it
    // are kept. In the first row ITEM2 is missing, so ITEM3 is not reached. 00% and 101% are
    // invalid and bring the message box, while 0% and 100% are accepted.
    const Case cases[] = {
        {"two items", "[SLCNSSET]\nITEM0=0%\nITEM1=10%\nITEM3=30%\n", true, {"0%", "10%"}, false},
        {"NN ends the list", "[SLCNSSET]\nITEM0=5%\nITEM1=NN\nITEM2=20%\n", true, {"5%"}, false},
        {"item 0 missing", "[SLCNSSET]\nITEM1=10%\n", true, {}, false},
        {"item 1 not a percentage", "[SLCNSSET]\nITEM0=100%\nITEM1=00%\nITEM2=20%\n", true, {"100%"}, true},
        {"above 100", "[SLCNSSET]\nITEM0=101%\n", true, {}, true},
        {"no section", "[OPTION]\n", false, {}, false},
        {"empty section", "[SLCNSSET]\n[OPTION]\n", false, {}, false},
        {"no System.ini", nullptr, false, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationFolder station;
        plat::MessageSink sink;
        if (c.ini) station.Text("System.ini", c.ini);
        // The old entry must be gone in the rows that return false too.
        QStringList items{QStringLiteral("stale")};
        EXPECT_EQ(ReadSlcNsPercentageItems(items), c.applies);
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(sink.Count(), c.errorBox ? 1u : 0u);
        if (c.errorBox) {
            EXPECT_EQ(sink.Last().text, QStringLiteral("SLC Namespace Percentage Setting in System.ini Fail"));
        }
    }
}

}  // namespace
