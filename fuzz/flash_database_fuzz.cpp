// The flash database FlashDB\Flash.Set: any file is read safely by every
// reader, and a refused record leaves no fields filled.
#include <cstring>

#include "config/flash_database.h"
#include "fuzz/fuzz_support.h"

namespace {
struct Parts : FlashPartList {
    void Clear() override { parts.clear(); }
    void Add(const QString& p) override { parts << p; }
    void DropDown() override {}
    QStringList parts;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    uint8_t id[6];
    in.Fill(id, sizeof id);
    // The input is laid out as six ID bytes, a part name ended by NUL, then the database file's
    // text; the name is cut to 63 bytes.
    const QByteArray partName = in.Piece().left(63);
    fuzz::Write(QStringLiteral("FlashDB/Flash.Set"), in.Rest());

    GetFlashDatabaseKind();
    char section[32];
    std::memset(section, 'x', sizeof section);
    // The buffer starts as 31 'x' and a NUL, so the check below trips if the reader overwrites
    // that NUL and leaves no other.
    section[31] = 0;
    ReadFlashDatabaseSection(section, sizeof section);
    FUZZ_CHECK(std::memchr(section, 0, sizeof section) != nullptr);
    QStringList names = FindFlashPartsById(id, true) + FindFlashPartsById(id, false);
    Parts list;
    SearchFlashDatabase(id, true, list);
    SearchFlashDatabase(id, false, list);
    // The raw name joins those found by ID, so the lookup also meets names the database may not
    // hold.
    names << QString::fromLatin1(partName);
    for (const QString& name : names) {
        FlashDatabaseRecord record{};
        const QByteArray n = name.toLatin1().left(sizeof record.PartName - 1);
        std::memcpy(record.PartName, n.constData(), size_t(n.size()));
        // The fields start at zero, so a nonzero one after a refusal was written by the lookup.
        if (!LookupFlashRecord(record))
            for (uint32_t f : record.Fields) FUZZ_CHECK(f == 0);
        FlashTypeFromPartName(name);
    }
    return 0;
}
