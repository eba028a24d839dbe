// The INI layer: any file text is read with the profile semantics, and a
// write keeps what it does not touch and reads back as written.
#include "fuzz/fuzz_support.h"
#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Write(QStringLiteral("f.ini"), fuzz::Bytes(data, size));
    plat::IniFile ini(fuzz::Folder() + QStringLiteral("f.ini"));
    const QStringList sections = ini.ReadSections();
    // Every read goes to the file again: a few sections and keys keep the pace up.
    for (const QString& section : sections.mid(0, 4)) {
        FUZZ_CHECK(ini.SectionExists(section));
        for (const QString& key : ini.ReadSection(section).mid(0, 16)) {
            FUZZ_CHECK(ini.ReadString(section, key, QString()).size() <= plat::IniFile::kMaxValueLength);
            ini.ReadInteger(section, key, 7);
            ini.ReadBool(section, key, false);
        }
        for (const QString& line : ini.ReadSectionValues(section)) {
            int n = 0;
            plat::IniFile::ParseInteger(line.mid(line.indexOf(QLatin1Char('=')) + 1), n);
        }
    }
    // A write of a known key into the first section (or a new one) reads back.
    const QString section = sections.isEmpty() ? QStringLiteral("Fuzz") : sections.front();
    if (!section.trimmed().isEmpty() && !section.contains(QLatin1Char(']'))) {
        const int before = int(ini.ReadSections().size());
        if (ini.WriteString(section, QStringLiteral("FuzzKey"), QStringLiteral("value 1"))) {
            FUZZ_CHECK(ini.ReadString(section, QStringLiteral("FuzzKey"), QString()) == QStringLiteral("value 1"));
            FUZZ_CHECK(int(ini.ReadSections().size()) <= before + 1);
        }
    }
    return 0;
}
