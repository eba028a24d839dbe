/*
 * Judges a burn-in result block in memory, sorts its bad-block list and derives the texts and file
 * names shown for it. The signature, finished and error-word tests take a null block as a failed
 * test, while the program-time check and the version text need a real one. Callers test a block
 * with RdtBlockReadable first and ask RdtUnreadableText for the reason only when that fails. The
 * caption source is the one piece of shared state here; it is installed once by
 * SetPortCaptionSource and read under a mutex whenever a device name is wanted.
 */
#include "production/rdt_result.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "hardware/file_helpers.h"
#include "hardware/program_folder.h"

using namespace rdtblock;

bool HasRDTSignature(const uint8_t* block) {
    return block && std::memcmp(block + kSignature.offset, kSignatureText, kSignature.length) == 0;
}

// Exactly 1 counts as finished; any other non-zero value does not.
bool IsRDTFinished(const uint8_t* block) { return block && U8(block, kFinished) == 1; }

bool IsRDTErrorCodeZero(const uint8_t* block) { return block && U16(block, kErrorWord) == 0; }

// Each checked group has 64 16-bit values, and a value equal to its threshold passes. Values over
// the threshold set the fail bit and stay out of the reported maximum: with threshold 100, the SLC
// values 90, 120, 100 give bit 0x01 and slcMax 100. An unchecked group can't fail and reports 0.
// The three out pointers may be null.
bool CheckRDTProgramTime(const uint8_t* block, bool checkSlc, int slcThreshold, bool checkTlc, int tlcThreshold,
                         uint32_t* slcMaxOut, uint32_t* tlcOut, uint8_t* failBits) {
    uint8_t bits = 0;
    bool result = true;
    uint32_t slcMax = 0;
    if (checkSlc) {
        for (uint32_t i = 0; i < 64; ++i) {
            const int32_t v = U16At(block, kSlcProgramTimes.offset + i * 2);
            if (v > slcThreshold) {
                bits |= 0x01;
                result = false;
            } else if (uint32_t(v) > slcMax) {
                slcMax = uint32_t(v);
            }
        }
    }
    uint32_t tlcMax = 0, tlcSecond = 0;
    if (checkTlc) {
        for (uint32_t i = 0; i < 64; ++i) {
            const int32_t v = U16At(block, kTlcProgramTimes.offset + i * 2);
            if (v > tlcThreshold) {
                bits |= 0x02;
                result = false;
            } else if (uint32_t(v) > tlcMax) {
                tlcSecond = tlcMax;
                tlcMax = uint32_t(v);
            }
        }
    }
    if (slcMaxOut) *slcMaxOut = slcMax;
    if (tlcOut) *tlcOut = checkTlc ? (tlcSecond << 16) | tlcMax : 0;
    if (failBits) *failBits = bits;
    return result;
}

namespace {

uint32_t KeyOf(const DecodedEntry& d, int key, bool* comparable) {
    *comparable = true;
    switch (key) {
    case 0: return d.failType;
    case 2: return d.loop;
    case 3: return d.mode;
    case 4: return d.block;
    case 5: return d.page;
    case 6: return d.maxEcc;
    case 7: return d.ch;
    case 8: return d.ce;
    case 9: return d.lun;
    case 10: return d.plane;
    case 11: return d.temperature;
    case 12: return d.timeOut;
    default: *comparable = false; return 0;  // 1 ("Bad Seq") and unknown keys keep the order
    }
}

}  // namespace

// Exchanges only on strictly greater, so entries with equal keys keep their order, which is what
// makes the sort stable. The key is compared on decoded values, but the raw kEntryKeyBytes bytes
// are what move.
bool SwapRDTBadBlockIfGreater(uint8_t* block, uint32_t i, uint32_t j, int key) {
    if (!block || i >= kMaxEntries || j >= kMaxEntries) return false;
    uint8_t* a = Entry(block, i);
    uint8_t* b = Entry(block, j);
    bool comparable = false;
    const uint32_t ka = KeyOf(Decode(a), key, &comparable);
    const uint32_t kb = KeyOf(Decode(b), key, &comparable);
    if (!comparable || ka <= kb) return false;
    uint8_t tmp[kEntryKeyBytes];
    std::memcpy(tmp, a, kEntryKeyBytes);
    std::memcpy(a, b, kEntryKeyBytes);
    std::memcpy(b, tmp, kEntryKeyBytes);
    return true;
}

// After pass p the p + 1 largest keys stand at the end, so the inner loop gets shorter each time.
// Keys 3, 1, 2 become 1, 2, 3 in the first pass, and the second finds nothing to exchange and
// stops. A key without an order ends after one pass with the list unchanged.
void SortRDTBadBlocks(uint8_t* block, int64_t count, int key) {
    if (!block || count <= 1) return;
    const uint32_t n = count > int64_t(kMaxEntries) ? kMaxEntries : uint32_t(count);
    for (uint32_t p = 0; p + 1 < n; ++p) {
        bool swapped = false;
        for (uint32_t j = 0; j + 1 < n - p; ++j) swapped |= SwapRDTBadBlockIfGreater(block, j, j + 1, key);
        if (!swapped) break;
    }
}

// Build date bytes 20 21 03 15 (hex) read as year 2021, and 2021 - 1936 = 85 is 'U', so the text
// is "U0315".
QString RdtFirmwareVersionText(const uint8_t* block) {
    char year[8];
    std::snprintf(year, sizeof year, "%02X%02X", unsigned(block[kBuildDate.offset]), unsigned(block[kBuildDate.offset + 1]));
    const int y = std::atoi(year);  // BCD digits read as decimal; a garbage date gives its leading digits
    char text[16];
    std::snprintf(text, sizeof text, "%c%.2X%.2X", char(uint8_t(y - 1936)), unsigned(block[kBuildDate.offset + 2]),
                  unsigned(block[kBuildDate.offset + 3]));
    // The length comes from strlen, so a year that maps to character 0, such as 1936, gives an
    // empty text.
    return QString::fromLatin1(text, int(std::strlen(text)));
}

// The field is cleared first so that a shorter text leaves no characters of the previous one
// behind.
void FormatRdtFirmwareVersion(PortContext& ctx, const uint8_t* block) {
    std::memset(ctx.ReadInfo.FirmwareVersion, 0, sizeof ctx.ReadInfo.FirmwareVersion);
    const QByteArray text = RdtFirmwareVersionText(block).toLatin1();
    std::memcpy(ctx.ReadInfo.FirmwareVersion, text.constData(),
                std::min<size_t>(size_t(text.size()), sizeof ctx.ReadInfo.FirmwareVersion));
}

QString RDTReadFailText(uint8_t code) {
    switch (code) {
    case 1: return QStringLiteral("Seed Table Error");
    case 2: return QStringLiteral("Cannot Find RDT Block");
    case 3: return QStringLiteral("Read RDT Result Vendor Command Fail");
    case 4: return QStringLiteral("Read Ram Fail in Step1");
    case 5: return QStringLiteral("Read Ram Fail in Step2");
    case 6: return QStringLiteral("Read Ram Fail in Step3");
    case 7: return QStringLiteral("Read Ram Fail in Step4");
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "(0x%.2X) : Unknown Fail", unsigned(code));
        return QString::fromLatin1(text);
    }
    }
}

// strnlen keeps the read inside FailureText even when the text fills the array without a
// terminator.
QString RdtReadFailureText(const RdtReadInfo& info) {
    if (info.Code == 0x20) return RDTReadFailText(info.SubCode);
    return QString::fromLatin1(info.FailureText, int(strnlen(info.FailureText, sizeof info.FailureText)));
}

bool RdtBlockReadable(const uint8_t* block) { return HasRDTSignature(block) && IsRDTFinished(block); }

// Assumes the block has already failed RdtBlockReadable: any block with a signature gets the "not
// Finish" text, even a finished one.
QString RdtUnreadableText(const uint8_t* block) {
    return HasRDTSignature(block) ? QStringLiteral("RDT is not Finish") : QStringLiteral("RDT Result no exist(No RDT Signature)");
}

// ---------------------------------------------------------------- device names

namespace {
std::mutex g_captionMutex;
std::function<QString(int)> g_captionSource;
}  // namespace

// The cut to 20 characters comes before the trimming, so blanks exposed by the cut go too.
// "1:SN:AB12 " gives "AB12".
QString DeviceNameFromCaption(const QString& caption) {
    const int p = caption.indexOf(QStringLiteral("SN:"));
    QString name = p >= 0 ? caption.mid(p + 3) : caption.mid(2);
    name.truncate(20);
    while (!name.isEmpty() && name.back().isSpace()) name.chop(1);  // as the file system drops them
    return name;
}

void SetPortCaptionSource(std::function<QString(int)> source) {
    std::lock_guard lock(g_captionMutex);
    g_captionSource = std::move(source);
}

// The source is copied under the lock and called after its release, so a slow source, or one that
// installs another, can't block on g_captionMutex.
QString GetDeviceNameOfPort(int port) {
    std::function<QString(int)> source;
    {
        std::lock_guard lock(g_captionMutex);
        source = g_captionSource;
    }
    if (port < 0 || port >= kPortCount || !source) return QString();
    return DeviceNameFromCaption(source(port));
}

// The parts are joined without separators, so subFolder must end with its own backslash.
QString RdtFilePath(const QString& subFolder, const QString& name, const QString& suffix) {
    bool ok = false;
    const QString safe = SafeFileName(name + suffix, &ok);
    if (!ok) return QString();
    return GetProgramFolder() + subFolder + safe;
}
