/*
 * Builds one port's identity texts and its MP-information image from a template, in a fixed order.
 * The identity comes first, from the barcode rows or from the page texts and the serial rule,
 * because the later fields are made from it. The serial placeholder, firmware revision, qualified
 * name and packed configuration follow, and then the option table is copied out for the ISP image.
 * The serial number, PPID, masked PSID and EUI64 replacement are written last. A failed check
 * returns at once, so the caller must look at the result before using the image.
 */
#include "production/mp_info_builder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "config/identifiers.h"
#include "config/serial_rules.h"
#include "hardware/checksum_helpers.h"
#include "hardware/text_helpers.h"
#include "platform/files.h"
#include "production/mp_info_packer.h"

namespace {

constexpr uint32_t kIspRevisionArea = 0xFFF0;   // revision text of the core-0 image
constexpr int kIspRevisionBytes = 16;
constexpr int32_t kOptionTableTail = 65536;     // the option table sits in the last 64 KiB of core 0
constexpr int32_t kLargeCore0 = 0xF0000;
constexpr int kMaxBurnInLoop = 127;

// A byte row of exactly n bytes: the row's bytes, zeros behind its end.
QByteArray Row(const QByteArray& row, int n) {
    QByteArray r = row.left(n);
    r.append(QByteArray(n - r.size(), '\0'));
    return r;
}

// The text's bytes up to its first NUL, at most n.
QByteArray TextUpToNul(const QByteArray& row, int n) {
    const QByteArray r = row.left(n);
    const int nul = r.indexOf('\0');
    return nul < 0 ? r : r.left(nul);
}

// Keeps NULs as ordinary bytes, unlike FixedPart, and never reads past the array when n is larger
// than the field.
template <size_t N>
QByteArray FieldBytes(const char (&field)[N], size_t n) {
    return QByteArray(field, qsizetype(std::min(n, N)));
}

// A text of exactly n characters from a field: its characters up to the NUL,
// then NUL characters.
template <size_t N>
std::string FixedPart(const char (&field)[N], size_t n) {
    // strnlen keeps the read inside the array when the field is full and has no NUL. The resize
    // then pads a short text or cuts a long one, so the parts joined later keep their positions.
    std::string s(field, strnlen(field, N));
    s.resize(n, '\0');
    return s;
}

}  // namespace

QString PortMpInfoResultMessage(PortMpInfoResult result) {
    switch (result) {
    case PortMpInfoResult::Ok:
        return QString();
    case PortMpInfoResult::TemplateMissing:
        return QStringLiteral("Load MPINFO5520RN.bin Fail");
    case PortMpInfoResult::BurnInLoopTooLarge:
        return QStringLiteral("SLC/TLC RDT Loop was wrong, Please check the RDT setting");
    case PortMpInfoResult::IspImageTooShort:
        return QStringLiteral("The ISP image is too short to hold the option table");
    case PortMpInfoResult::EmptySerial:
        return QStringLiteral("The serial number of the port is empty: check the serial-number rule, "
                              "the start serial number and the port's label (the drive is not programmed)");
    }
    // Reached only by a value outside the enumerators.
    return QString();
}

// The three parts are 6, 10 and 16 hex digits, 32 together, which gives 16 bytes. Each part is
// reversed by itself before joining: an IEEE text of 123456 becomes 563412, so out16 starts with
// 0x56, 0x34, 0x12.
void BuildEui64ByNvme(const _TestProcedureStruct& config, const __SYSTEM_INI& station, uint8_t* out16) {
    std::string oui = FixedPart(config.IEEE, 6);
    std::string ext;
    if (station.ManualExtID) {
        ext = FixedPart(config.ExtID, 10);
    } else {
        // Built from the whole array, not up to its NUL, so position 16 exists even for a short
        // serial. If characters 17 to 20 are 0123, ext is 0100000123 and bytes 3 to 7 become 23 01
        // 00 00 01.
        std::string serial(config.SERIALBEGIN, sizeof config.SERIALBEGIN);
        ext = "010000" + serial.substr(16, 4);
    }
    std::string vs = FixedPart(config.VsExtID, 16);
    ReverseHexBytePairs(oui.data(), int(oui.size()));
    ReverseHexBytePairs(ext.data(), int(ext.size()));
    ReverseHexBytePairs(vs.data(), int(vs.size()));
    const std::string all = oui + ext + vs;  // 32 digits
    for (int k = 0; k < 16; ++k) {
        const char pair[3] = {all[size_t(2 * k)], all[size_t(2 * k + 1)], '\0'};
        out16[k] = uint8_t(HexTextToInt(pair, 2));
    }
}

int SerialLengthOf(const _TestProcedureStruct& config) {
    // The sum is made in 64 bits so that a huge SNINDEX cannot wrap before the clamp. An SNINDEX
    // of 12 gives 16, and one of -10 gives 0.
    return BoundedSerialLength(int(std::clamp<int64_t>(int64_t(config.SNINDEX) + 4, 0, kMaxSerialLength)));
}

QByteArray OptionTableSerial(const _TestProcedureStruct& config, const __SYSTEM_INI& station,
                             int32_t ispCore0FileLength, const QByteArray& serial) {
    const int length = SerialLengthOf(config);
    static const QByteArray kBurnIn("RDT00000000000000000");
    static const QByteArray kSerial("SN000000000000000000");
    // ChannelFW2 switches off this rule only; the large core-0 rule below still applies. With a
    // length of 16 the burn-in placeholder is RDT and 13 zeros.
    if (station.EmberFirmware && !station.ChannelFW2) return (config.ProgramRDT ? kBurnIn : kSerial).left(length);
    if (!config.ProgramRDT && ispCore0FileLength >= kLargeCore0) return kSerial.left(length);
    return Row(serial, length);
}

PortMpInfoResult BuildPortMpInfoImage(const MPInfoImage& templ, _TestProcedureStruct config,
                                      const __SYSTEM_INI& station, PortMpInfoRequest& request,
                                      PortIdentity& id, MPInfoImage& image) {
    using namespace mpinfo;
    // Cleared before any return, so a reused request cannot carry the offset of an earlier port.
    request.optionTableAt = -1;
    std::memcpy(id.MinProgSpeedText, config.MinProgSpeed, sizeof id.MinProgSpeedText);
    image = templ;
    const int serialLength = SerialLengthOf(config);

    // Identity: the barcode entry goes before every rule.
    if (request.barcodeAccepted) {
        std::memset(id.SerialNumber, station.NotPaddingSpace ? 0 : ' ', kSerial.length);
        std::memcpy(id.SerialNumber, Row(request.barcodeSerial, 20).constData(), 20);
        std::memset(id.Psid, ' ', kPsidLength);
        std::memcpy(id.Psid, Row(request.barcodePsid, kPsidLength).constData(), kPsidLength);
    } else {
        if (station.ShowSupportPSID) {
            std::memset(id.Psid, ' ', kPsidLength);
            // A shorter PSID keeps the spaces set above behind it: 20 characters are followed by
            // 12 spaces.
            const QByteArray psid = plat::To8Bit(request.psidText).left(kPsidLength);
            std::memcpy(id.Psid, psid.constData(), size_t(psid.size()));
            // The whole field is cleared first, so a shorter MSID keeps nothing of an earlier one.
            std::memset(id.Msid, 0, sizeof id.Msid);
            const QByteArray msid = plat::To8Bit(request.msidText).left(32);
            std::memcpy(id.Msid, msid.constData(), size_t(msid.size()));
        }
        PortSerialRequest rule;
        rule.rule = config.SNRULE;
        rule.portIndex = request.portIndex;
        rule.length = serialLength;
        // A run that programs neither ISP nor RDT asks for no advance, so it uses up no serial
        // numbers. Since snStart carries the next number from port to port, the order of the calls
        // decides which port gets which serial.
        rule.advance = config.ProgramISP || config.ProgramRDT;
        rule.sn16 = station.SN16 != 0;
        rule.mask = request.snMask;
        rule.deviceLabel = request.deviceLabel;
        QString serial;
        if (NextPortSerial(rule, request.snStart, serial)) {
            const QByteArray text = Row(plat::To8Bit(serial), 128);
            // Only serialLength bytes are replaced. The rest of the field, or all of it when the
            // rule gives no serial, keeps what the caller had there. The row of 128 bytes ensures
            // that the copy has enough to read.
            std::memcpy(id.SerialNumber, text.constData(), size_t(serialLength));
        }
    }
    // Spaces count as empty just like NULs in the test below. With ENSNINDICATOR, or when the run
    // does not program the identity, an empty serial is let through.
    const QByteArray serial20 = FieldBytes(id.SerialNumber, 20);
    // A drive is never programmed with an empty serial number.
    if (request.programsIdentity && !station.ENSNINDICATOR &&
        std::all_of(serial20.begin(), serial20.end(), [](char ch) { return ch == '\0' || ch == ' '; }))
        return PortMpInfoResult::EmptySerial;

    // Serial field of the option table.
    const QByteArray optSerial = OptionTableSerial(config, station, request.ispCore0FileLength, serial20);
    std::memcpy(image.at(kOptSerial), optSerial.constData(), size_t(optSerial.size()));

    // Firmware revision: the ISP image's own, or the page's text.
    std::memset(id.FwRevision, 0, sizeof id.FwRevision);
    // Core 1 lies first in the combined image, so its length is the start of core 0. With a core-1
    // length of 0x20000 the text is at 0x2FFF0 to 0x2FFFF and the slot must hold at least 0x30000
    // bytes; otherwise the revision stays zero. Bytes at or beyond ispLength are read as zero.
    const int64_t revisionAt = int64_t(request.ispCore1Length) + kIspRevisionArea;
    if (request.ispImage && request.ispCore1Length >= 0 &&
        revisionAt + kIspRevisionBytes <= int64_t(request.ispCapacity))
        for (int64_t i = 0; i < kIspRevisionBytes; ++i)
            id.FwRevision[i] = uint64_t(revisionAt + i) < request.ispLength ? char(request.ispImage[revisionAt + i]) : 0;
    std::memset(id.FwRevisionIn, 0, sizeof id.FwRevisionIn);
    // Without a page text the first 8 bytes of the image's revision are programmed. A page text
    // wins over them and is padded with spaces, so AB12 becomes AB12 and four spaces; it also
    // replaces the first 8 bytes of FwRevision, whose later bytes stay.
    if (request.fwRevisionText.trimmed().isEmpty()) {
        std::memcpy(id.FwRevisionIn, id.FwRevision, 8);
    } else {
        QByteArray text = Row(plat::To8Bit(request.fwRevisionText), 8);
        std::replace(text.begin(), text.end(), '\0', ' ');
        std::memcpy(id.FwRevisionIn, text.constData(), 8);
        std::memcpy(id.FwRevision, text.constData(), 8);
    }
    image.Put(kOptFwRevision, id.FwRevisionIn, 8);
    image.SetContentFlags(flag::kFwRevision);

    // NVMe qualified name: the whole field is cleared first, so a shorter name
    // leaves nothing of the template's behind it.
    image.Fill(kNqn, 0);
    MakeNvmeQualifiedName(reinterpret_cast<char*>(image.at(kNqn)), kNqn.length, id.SerialNumber, 20,
                          station.SubNqnDomainName);
    image.SetContentFlags(flag::kNqn);

    // Must come before the option table is copied out and before the burn-in loop counts are
    // checked, as both read the image.
    PackConfigIntoMpInfo(config, station, image);

    if (!config.ProgramRDT) {
        // A core 1 of 0x20000 and a core 0 of 0x100000 bytes put the table at 0x110000. A core 0
        // of exactly 64 KiB is the smallest accepted; its table then starts at the first byte of
        // core 0.
        const int64_t at = int64_t(request.ispCore0FileLength) + request.ispCore1FileLength - kOptionTableTail;
        if (!request.ispImage || request.ispCore0FileLength < kOptionTableTail || request.ispCore1FileLength < 0 ||
            at + kOptionTableBytes > int64_t(request.ispCapacity)) {
            // A table that does not fit is an error only when the ISP is programmed. Other runs go
            // on with optionTableAt at -1.
            if (config.ProgramISP) return PortMpInfoResult::IspImageTooShort;
        } else {
            static_assert(sizeof request.optionTable == size_t(kOptionTableBytes));
            std::memcpy(request.optionTable, image.data(), kOptionTableBytes);
            request.optionTableAt = at;
        }
    } else if (image.at(kBurnInSection)[burnin::kSlcLoop] > kMaxBurnInLoop ||
               image.at(kBurnInSection)[burnin::kTlcLoop] > kMaxBurnInLoop) {
        // A count of 127 passes and 128 fails. Burn-in runs hand out no option table, so
        // optionTableAt stays -1 for them.
        return PortMpInfoResult::BurnInLoopTooLarge;
    }

    image.Put(kSerial, id.SerialNumber, kSerial.length);
    // Changes only the local copy of the configuration. BuildEui64ByNvme reads SERIALBEGIN further
    // down and must find this port's serial there, not the configured start value.
    std::memset(config.SERIALBEGIN, 0, sizeof config.SERIALBEGIN);
    std::memcpy(config.SERIALBEGIN, id.SerialNumber, kSerial.length);
    image.SetContentFlags(flag::kSerial);

    if (request.barcodeAccepted && station.EnablePPID) {
        // Cut at the NUL so that the padding starts right behind the text: ABC gives ABC and 29
        // spaces in id.Ppid, while kPpid is handed just the three bytes.
        const QByteArray ppid = TextUpToNul(request.barcodePpid, 32);
        std::memset(id.Ppid, ' ', 32);
        std::memcpy(id.Ppid, ppid.constData(), size_t(ppid.size()));
        image.Put(kPpid, ppid.constData(), size_t(ppid.size()));
        image.Put(kOptPpid, id.Ppid, 32);
        image.SetContentFlags(flag::kPpid);
    }

    if (station.ShowSupportPSID) {
        uint8_t mask[8] = {};
        RandomDistinctBytes(128, 8, mask);
        // The mask is stored beside the masked PSID because a reader needs it to undo the XOR. Its
        // 8 bytes repeat over the PSID, so byte 10 uses mask[2]: 0x41 with a mask byte of 0x15 is
        // stored as 0x54, and 0x54 XOR 0x15 is 0x41 again.
        image.Put(kPsidMask, mask, sizeof mask);
        const QByteArray psid =
            request.barcodeAccepted ? Row(request.barcodePsid, kPsidLength) : FieldBytes(id.Psid, kPsidLength);
        image.Fill(kMaskedPsid, ' ');
        for (int i = 0; i < kPsidLength; ++i)
            image.at(kMaskedPsid)[i] = uint8_t(uint8_t(psid[i]) ^ mask[i % 8]);
    }

    if (station.Eui64ByNvme) {
        // Writes 16 bytes straight into the image, so kIdentifier must be at least that wide.
        BuildEui64ByNvme(config, station, image.at(kIdentifier));
        image.SetContentFlags(flag::kIdentifier);
        image.SetWord32(kIdentifierMode, 1);
    }
    return PortMpInfoResult::Ok;
}
