/*
 * Turns the capacity choice held in TestProcedure into a sector count, and a flash clock item into
 * a preset index. Size texts and number tables are tied together by row alone, so a DiskSizeIndex
 * has meaning only with the list it was picked from. CalcCapacitySectors branches on
 * CapacityMethod to the helpers for list rows, typed text and the IDEMA formula; CapacityRefusal
 * runs typed text through the same helpers to explain a count that is too large. Counts are worked
 * out in 64 bits and range-checked before they are narrowed.
 */
#include "config/capacity_rules.h"

#include <limits>

#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/checksum_helpers.h"

namespace {

// Row i must describe the same size as row i of kMoreSizes, so entries are added or removed in
// both at the same place.
constexpr int kMoreSizesGb[] = {24,  30,  32,  48,  50,  56,  60,  64,  80,  100, 120, 128, 240,
                                250, 256, 400, 480, 500, 512, 720, 750, 768, 960, 1000, 1024};
constexpr const char* kMoreSizes[] = {"24GB",  "30GB",  "32GB",  "48GB",  "50GB",  "56GB",  "60GB",
                                      "64GB",  "80GB",  "100GB", "120GB", "128GB", "240GB", "250GB",
                                      "256GB", "400GB", "480GB", "500GB", "512GB", "720GB", "750GB",
                                      "768GB", "960GB", "1000GB", "1TB"};
constexpr int kShortSizesGb[] = {120, 240, 480};
constexpr const char* kShortSizes[] = {"120GB", "240GB", "480GB"};
// Rows follow the order of SlcModeSizeItems.
constexpr uint32_t kSlcModeSectors[] = {158743368u, 317465568u, 634909968u, 1269798768u};

}  // namespace

QStringList IdemaSizeItems(bool moreSizes) {
    QStringList items;
    if (moreSizes)
        for (const char* s : kMoreSizes) items << QString::fromLatin1(s);
    else
        for (const char* s : kShortSizes) items << QString::fromLatin1(s);
    return items;
}

QStringList SlcModeSizeItems() {
    return {QStringLiteral("81.25GB"), QStringLiteral("162.5GB"), QStringLiteral("325GB"), QStringLiteral("650GB")};
}

int IdemaSizeGb(bool moreSizes, int index) {
    // The same index means different sizes: 0 is 24 in the long list and 120 in the short one, and
    // 3 is 48 or -1.
    if (moreSizes) return index >= 0 && index < int(std::size(kMoreSizesGb)) ? kMoreSizesGb[index] : -1;
    return index >= 0 && index < int(std::size(kShortSizesGb)) ? kShortSizesGb[index] : -1;
}

bool IdemaSectors(int64_t gb, uint32_t* sectors) {
    // Keeps the multiplication below within 64 bits.
    if (gb < -1'000'000'000'000LL || gb > 1'000'000'000'000LL) return false;
    // 120 GB gives 97,696,368 + 1,953,504 x 70 = 234,441,648; below 50 GB the second term is
    // negative.
    const int64_t value = int64_t(kIdemaLba50Gb) + int64_t(kIdemaLbaPerGb) * (gb - 50);
    if (value < 0 || value > int64_t(std::numeric_limits<uint32_t>::max())) return false;
    *sectors = uint32_t(value);
    return true;
}

bool SlcModeSectors(int index, uint32_t* sectors) {
    if (index < 0 || index >= int(std::size(kSlcModeSectors))) return false;
    *sectors = kSlcModeSectors[index];
    return true;
}

int64_t ManualSizeValue(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = (*p++ == '-');
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Clamping after each digit keeps the next multiplication by ten from overflowing, however
        // long the text is.
        if (value > 1'000'000'000'000LL) value = 1'000'000'000'000LL;  // far beyond any count
    }
    return negative ? -value : value;
}

void CalcCapacitySectors() {
    _TestProcedureStruct& t = TestProcedure;
    const bool more = SystemIni.ShowMoreIDEMA != 0;
    uint32_t sectors = 0;
    switch (t.CapacityMethod) {
    case kCapacityDefault: t.CapacitySectors = 0; break;
    case kCapacityIdema: {
        const int gb = IdemaSizeGb(more, t.DiskSizeIndex);
        // Both steps must succeed before the stored count is replaced.
        if (gb >= 0 && IdemaSectors(gb, &sectors)) t.CapacitySectors = sectors;
        break;
    }
    case kCapacityManual: {
        const int64_t v = ManualSizeValue(t.ManualSize);
        // 4294967295 is still taken; 4294967296 or a negative number becomes 0.
        t.CapacitySectors = v >= 0 && v <= int64_t(std::numeric_limits<uint32_t>::max()) ? uint32_t(v) : 0;
        break;
    }
    case kCapacityManualIdema:
        t.CapacitySectors = IdemaSectors(ManualSizeValue(t.ManualSize), &sectors) ? sectors : 0;
        break;
    case kCapacitySlcMode:
        if (SlcModeSectors(t.DiskSizeIndex, &sectors)) t.CapacitySectors = sectors;
        break;
    default: break;
    }
}

// Only counts that are too large are refused here; a negative entry passes and CalcCapacitySectors
// turns it into 0.
QString CapacityRefusal(const _TestProcedureStruct& t) {
    const int64_t value = ManualSizeValue(t.ManualSize);
    if (t.CapacityMethod == kCapacityManual && value > int64_t(std::numeric_limits<uint32_t>::max()))
        return QStringLiteral("Capacity of %1 sectors does not fit the drive's 32-bit sector count "
                              "(at most %2 sectors), please modify setting!")
            .arg(value)
            .arg(std::numeric_limits<uint32_t>::max());
    uint32_t sectors = 0;
    if (t.CapacityMethod == kCapacityManualIdema && value > 0 && !IdemaSectors(value, &sectors))
        return QStringLiteral("Capacity of %1 GB does not fit the drive's 32-bit sector count "
                              "(at most %2 GB), please modify setting!")
            .arg(value)
            .arg(kIdemaMaxGb32);
    return QString();
}

int FlashClockPresetIndex(int flashClockIndex, int flashType) {
    switch (flashClockIndex) {
    // Only this item depends on the flash type; the others have a fixed preset.
    case 0: return (flashType == 0 || flashType == 1 || flashType == 12 || flashType == 15) ? 1 : 2;
    case 1: return 9;
    case 2: return 6;
    case 3: return 3;
    case 4: return 2;
    case 5: return 1;
    case 6: return 1;
    case 7: return 0;
    default: return -1;
    }
}
