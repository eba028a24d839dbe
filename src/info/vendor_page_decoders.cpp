/*
 * Turns raw pages read from the drive into label and value rows, memo lines and dialog fields,
 * keeping no state between calls. The decoders read at the fixed offsets of
 * hardware/drive_layouts.h and get no block length, so the caller must pass complete blocks; only
 * the erase-count table comes with its size. FlashIdOf alone locates a flash identifier, and both
 * the per-channel map and the table of all identifiers go through it.
 */
#include "info/vendor_page_decoders.h"

#include "hardware/drive_layouts.h"
#include "platform/byte_order.h"

#include <algorithm>

namespace info {
namespace {

struct C6Field {
    const char* label;
    uint32_t offset;
};
// C6PageRows shows these in table order and adds the NAND cycle row after them, so another 8-byte
// counter needs only an entry here.
const C6Field kC6Counters[] = {
    {"Reallocated Sector Count", vendorlog::kReallocatedSectors},
    {"Total Host Write Sector Count", vendorlog::kHostWriteSectors},
    {"Total Host Read Sector Count", vendorlog::kHostReadSectors},
    {"Total TLC Write Sector Count", vendorlog::kTlcWriteSectors},
    {"Total SLC Write Sector Count", vendorlog::kSlcWriteSectors},
    {"Average Erase Count", vendorlog::kAverageEraseCount},
    {"Max Erase Count", vendorlog::kMaxEraseCount},
    {"Min Erase Count", vendorlog::kMinEraseCount},
    {"WAI Integer", vendorlog::kWaiInteger},
    {"WAI Decimal", vendorlog::kWaiDecimal},
};
constexpr uint32_t kCounterBytes = 8;
// The NAND cycle field is 4 bytes wide and is read outside the table above; the build fails if its
// offset would carry that read past the page's end.
static_assert(vendorlog::kNandPeCycle + 4 <= vendorlog::kBytes);

const char kDoubleRule[] = "=============================";
const char kRule[] = "_____________________________";

}  // namespace

InfoRows C6PageRows(const uint8_t* page) {
    InfoRows rows;
    for (const C6Field& f : kC6Counters) rows.push_back({f.label, HexValue(page + f.offset, kCounterBytes)});
    // Shown as signed decimal and as hex: 26 gives "26(0x001a)", and a value from 0x80000000 up
    // has a negative decimal part.
    const uint32_t cycles = plat::LoadLe32(page + vendorlog::kNandPeCycle);
    rows.push_back({"NAND Pe Cycle", Format("%d(0x%04x)", int32_t(cycles), cycles)});
    return rows;
}

InfoRows EraseCountRows(const uint8_t* table, size_t tableBytes, uint32_t count) {
    // The division drops an incomplete last entry, so no load runs past the table: a count of 10
    // with room for 4 entries gives 4 rows.
    const uint32_t entries = uint32_t(std::min<size_t>(count, tableBytes / erasecount::kEntryBytes));
    InfoRows rows;
    rows.reserve(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint16_t entry = plat::LoadLe16(table + size_t(i) * erasecount::kEntryBytes);
        // The bad-block marker is compared with the whole entry, before the mask; a masked value
        // could no longer be told from an ordinary count.
        rows.push_back({Format("Block %u", i), entry == erasecount::kBadBlock
                                                   ? std::string("Marked Bad or no exist")
                                                   : Format("%d", entry & erasecount::kCountMask)});
    }
    return rows;
}

uint8_t RunMode(const uint8_t* flashIdBlock) { return flashIdBlock[flashid::kRunMode]; }

FlashIdentifier FlashIdOf(const uint8_t* flashIdBlock, int ce, int channel) {
    FlashIdentifier id{};
    // A position outside the 4 x 4 map yields an identifier of six zero bytes instead of a read
    // outside the table.
    if (ce < 0 || ce >= kMapCes || channel < 0 || channel >= kMapChannels) return id;
    // Entries are stored CE by CE with the channels side by side: CE 2, channel 1 is entry 2 * 4 +
    // 1 = 9.
    const uint8_t* entry = flashIdBlock + flashid::kIds + size_t(ce * kMapChannels + channel) * flashid::kIdEntryBytes;
    std::copy(entry, entry + flashid::kIdBytes, id.begin());
    return id;
}
// The copy in FlashIdOf takes its length from kIdBytes, so the array must have exactly that size.
static_assert(flashid::kIdBytes == std::tuple_size_v<FlashIdentifier>);
static_assert(kMapCes * kMapChannels == flashid::kIdEntries);

std::array<std::string, kMapCes> FlashMapLines(const uint8_t* flashIdBlock, const uint8_t* driveInfo, int channel) {
    // In run mode 0 both masks are taken as 0x0F and driveInfo is not read, so all four CEs show
    // their bytes.
    const bool romCode = RunMode(flashIdBlock) == 0;
    const uint8_t channelMask = romCode ? 0x0F : driveInfo[driveinfo::kChannelMask];
    const uint8_t ceMask = romCode ? 0x0F : driveInfo[driveinfo::kCeMask];
    std::array<std::string, kMapCes> lines;
    for (int e = 0; e < kMapCes; ++e) {
        std::string line = Format("CE%-2d", e);
        // Both bits must be set. With a CE mask of 0x05, CE 0 and 2 of a present channel show
        // bytes while CE 1 and 3 show dashes. The channel serves as a shift count here, so it must
        // be 0 to 3.
        if ((channelMask >> channel & 1) && (ceMask >> e & 1)) {
            for (uint8_t b : FlashIdOf(flashIdBlock, e, channel)) line += Format(" %02X", b);
        } else {
            for (size_t i = 0; i < flashid::kIdBytes; ++i) line += " --";
        }
        lines[size_t(e)] = std::move(line);
    }
    return lines;
}

std::string CardModeText(const uint8_t* d) {
    std::string t;
    auto line = [&t](const std::string& s) { t += s + "\r\n"; };
    line(Format("Total %d Channel", d[driveinfo::kChannels]));
    line(Format("Total %d CE", d[driveinfo::kCes]));
    line(Format("Total %d Die Per CE", d[driveinfo::kDiesPerCe]));
    line(Format("%d Plane", d[driveinfo::kPlanes]));
    line(Format("Total %d Intlv Ch Num", d[driveinfo::kInterleave]));
    line(Format("%dK Page Flash", d[driveinfo::kPageKBytes]));
    line(Format("Page Number: %d", plat::LoadLe16(d + driveinfo::kPagesPerBlock)));
    line(Format("Total FBlock Number: %d", plat::LoadLe16(d + driveinfo::kFlashBlocks)));
    line(kDoubleRule);

    const uint8_t card = d[driveinfo::kCardMode];
    line(Format("Card Mode = 0x%.2X", card));
    // Interleave gets a line in either state; the three bits below are mentioned only when set. A
    // card mode of 0x06 gives "Enable Interleave" and "Enable Multi-Die".
    line(card & 0x02 ? "Enable Interleave" : "Disble Interleave");
    if (card & 0x04) line("Enable Multi-Die");
    if (card & 0x10) line("Enable SLC Mode");
    if (card & 0x80) line("Enable Sandisk Dynamic Read");
    line(kRule);

    const uint8_t param = d[driveinfo::kFlashParameter];
    line(Format("Flash Param = 0x%.2X", param));
    // Indexed by bit number. Bit 0 has no text, which is why the loop starts at 1 and never
    // reaches the null entry; 0x0A (bits 1 and 3) lists "TLC Flash" and "Toggle Mode".
    const char* const paramBits[8] = {nullptr,       "TLC Flash",           "Sync Mode",           "Toggle Mode",
                                      "Reliable Mode", "Multi-Plane Mode", "With Primary Command", "LSB Plane Bit"};
    for (int bit = 1; bit < 8; ++bit)
        if (param >> bit & 1) line(paramBits[bit]);
    line(kRule);

    const uint8_t option = d[driveinfo::kFlashOption];
    line(Format("Flash Option = 0x%.2X", option));
    line(option & 0x01 ? "Enable Multi-Plane Read" : "Disable Multi-Plane Read");
    line(option & 0x02 ? "Enable Multi-Plane Program" : "Disable Multi-Plane Program");
    line(option & 0x08 ? "Enable Cache Read" : "Disable Cache Read");
    line(option & 0x10 ? "Enable Cache Program" : "Disable Cache Program");
    if (option & 0x20) line("ONFI Mode");
    line(option & 0x80 ? "Enable Snap Read" : "Disable Snap Read");
    return t;
}

DeviceInfoFields DeviceInfoOf(const uint8_t* id, const uint8_t* d) {
    DeviceInfoFields f;
    // Identify text fields have a fixed width and need not end in a null, so each is passed with
    // its size.
    f.model = TextValue(id + offsetof(nvme_id_ctrl, mn), sizeof(nvme_id_ctrl::mn));
    f.serial = TextValue(id + offsetof(nvme_id_ctrl, sn), sizeof(nvme_id_ctrl::sn));
    f.firmware = TextValue(id + offsetof(nvme_id_ctrl, fr), sizeof(nvme_id_ctrl::fr));
    f.ispVersion = TextValue(d + driveinfo::kRevision, driveinfo::kIspVersionBytes);
    f.originalBad = Format("%d", plat::LoadLe16(d + driveinfo::kOriginalBadBlocks));
    f.pretestBad = Format("%d", plat::LoadLe16(d + driveinfo::kPretestBadBlocks));
    return f;
}

FlashIdTable FlashIdTableOf(const uint8_t* flashIdBlock) {
    FlashIdTable table{};
    // Takes each entry as stored, without the channel and CE masks that FlashMapLines applies.
    for (int e = 0; e < kMapCes; ++e)
        for (int c = 0; c < kMapChannels; ++c) table[size_t(e)][size_t(c)] = FlashIdOf(flashIdBlock, e, c);
    return table;
}

std::string AllFlashIdText(const FlashIdTable& table, int channel) {
    std::string t;
    if (channel < 0 || channel >= kMapChannels) return t;
    for (int e = 0; e < kMapCes; ++e) {
        const FlashIdentifier& id = table[size_t(e)][size_t(channel)];
        t += Format("%.2X, %.2X, %.2X, %.2X, %.2X, %.2X\r\n", id[0], id[1], id[2], id[3], id[4], id[5]);
    }
    return t;
}

}  // namespace info
