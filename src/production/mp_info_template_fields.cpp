/*
 * Fills both halves of the template image from the configuration record, the station switches and
 * the caller's inputs. FillTemplateOptionTable writes the identity texts and then hands the image
 * to PackConfigIntoMpInfo, while FillTemplateMpInformation writes its fields one after another and
 * sets content flags for groups of them. Optional inputs arrive as pointers, and a null one leaves
 * its field as loaded. Text fields of variable length are mostly filled before the text is put in,
 * so that a shorter text leaves no tail of an older one.
 */
#include "production/mp_info_template_fields.h"

#include <QByteArray>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/identifiers.h"
#include "config/serial_rules.h"
#include "hardware/text_helpers.h"
#include "platform/byte_order.h"
#include "platform/files.h"
#include "production/mp_info_builder.h"
#include "production/mp_info_packer.h"

namespace {

using mpinfo::Field;

// The station chooses the padding of the model name and serial fields: NUL with NotPaddingSpace,
// otherwise a blank.
uint8_t BlankByte(const __SYSTEM_INI& station) { return station.NotPaddingSpace ? 0 : ' '; }

// Stops at the NUL or at the field's width, so a full field without a terminator is not read past
// its end.
template <size_t N>
QByteArray FieldText8(const char (&field)[N]) {
    return QByteArray(field, qsizetype(strnlen(field, N)));
}

// Blank-filled field with the text over its start.
void PutBlankFilled(MPInfoImage& image, Field f, const __SYSTEM_INI& station, const QByteArray& text) {
    // The fill has to come first, as it covers the whole field and would wipe the text.
    image.Fill(f, BlankByte(station));
    image.Put(f, text.constData(), size_t(text.size()));
}

// Whole units of 1024 bytes, rounded down: 131072 gives "128" and 1536 gives "1". The digits are
// put without a terminating NUL.
void PutSizeText(MPInfoImage& image, Field f, int32_t length) {
    char text[16] = {};
    std::snprintf(text, sizeof text, "%d", length / 1024);
    image.Put(f, text, std::strlen(text));
}

// A version that is present must supply f.length bytes, since no length comes with the pointer.
void PutVersion(MPInfoImage& image, Field f, const uint8_t* version) {
    if (version) image.Put(f, version, f.length);
}

}  // namespace

void FillTemplateOptionTable(MPInfoImage& image, _TestProcedureStruct& config, const __SYSTEM_INI& station,
                             const MpInfoTemplateInputs& in) {
    using namespace mpinfo;
    PutBlankFilled(image, kOptModelName, station, FieldText8(config.ModelName));

    // The serial is derived with the length of the core loaded for this run, so ispCore0FileLength
    // must be set before the call.
    const QByteArray serial = OptionTableSerial(config, station, in.ispCore0FileLength, FieldText8(config.SERIALBEGIN));
    image.Put(kOptSerial, serial.constData(), size_t(serial.size()));

    // The page text only decides the source. When it is blank, the first 8 bytes of the firmware's
    // revision area are used, if there is one; otherwise the characters come from the
    // configuration record, not from this text.
    if (in.fwRevisionText.trimmed().isEmpty()) {
        if (in.ispRevisionArea) image.Put(kOptFwRevision, in.ispRevisionArea, 8);
    } else {
        // For example, "AB12" followed by four NULs becomes "AB12" and four blanks, so the field
        // holds 8 printable positions.
        std::replace(config.FWRevision, config.FWRevision + 8, '\0', ' ');
        image.Put(kOptFwRevision, config.FWRevision, 8);
    }
    PackConfigIntoMpInfo(config, station, image);
}

void FillTemplateMpInformation(MPInfoImage& image, const _TestProcedureStruct& config, const __SYSTEM_INI& station,
                               const MpInfoTemplateInputs& in) {
    using namespace mpinfo;
    if (in.driveSettingTable) image.Put(kDriveSetting, in.driveSettingTable, kDriveSetting.length);
    image.Put(kFlashPartName, config.FlashPartNum, kFlashPartName.length);
    // Both the station and the configuration must ask for authentication; otherwise the offsets
    // stay as loaded.
    if (station.FWAuthentication && config.EnableFWAuth)
        image.Put(kFwAuthOffsets, config.FWAuthenticationOffset, kFwAuthOffsets.length);
    PutVersion(image, kMpIspVersion, in.mpIspVersion);
    PutVersion(image, kBootIspA1Version, in.bootIspA1Version);
    PutVersion(image, kBootIspA2Version, in.bootIspA2Version);
    image.Fill(kLibraryVersion, 0);
    const QByteArray library = plat::To8Bit(in.libraryVersionText);
    image.Put(kLibraryVersion, library.constData(), size_t(library.size()));
    image.Fill(kToolVersion, 0);
    const QByteArray tool = plat::To8Bit(in.toolVersionText).left(6);
    image.Put(kToolVersion, tool.constData(), size_t(tool.size()));
    PutSizeText(image, kCore0Size, in.core0Length);
    PutSizeText(image, kCore1Size, in.core1Length);
    // A chosen table forces 1 here and overrides KeepRDTResult.
    image.at(kKeepBurnInResult)[0] = in.magTableChosen ? 1 : uint8_t(config.KeepRDTResult);

    // Serial number: the first serial-number-length characters of SERIALBEGIN over the blank field.
    const int length = SerialLengthOf(config);
    // With a length of 5, "ABC12345" is stored as "ABC12" and padding; a text shorter than the
    // length is taken whole.
    PutBlankFilled(image, kSerial, station, FieldText8(config.SERIALBEGIN).left(length));
    image.SetContentFlags(flag::kSerial);
    PutBlankFilled(image, kModelName, station, FieldText8(config.ModelName));
    // Either the identifier is built from the records and marked with mode 1, or the OUI and EUI64
    // texts are converted digit by digit. The second way does not write the mode word.
    if (station.Eui64ByNvme) {
        BuildEui64ByNvme(config, station, image.at(kIdentifier));
        image.SetWord32(kIdentifierMode, 1);
        image.SetContentFlags(flag::kSerial | flag::kOuiEui64 | flag::kIdentifier);
    } else {
        // Stored least significant byte first: over three bytes, "00A1B2" becomes B2 A1 00.
        StoreHexIdentifier(image.at(kIeeeOui), int(kIeeeOui.length), config.IEEE);
        StoreHexIdentifier(image.at(kEui64), int(kEui64.length), config.EUI64);
        image.SetContentFlags(flag::kOuiEui64);
    }
    if (station.ShowSupportPSID) {
        // Padded with blanks whatever NotPaddingSpace says.
        image.Fill(kMsid, ' ');
        const QByteArray msid = plat::To8Bit(in.msidText).left(kMsid.length);
        image.Put(kMsid, msid.constData(), size_t(msid.size()));
    }
    image.at(kGradeMixCheck)[0] = uint8_t(station.CheckB1xMix);
    if (in.ispRevisionArea) image.Put(kIspRevision, in.ispRevisionArea, kIspRevision.length);
    // These come from the parameter page texts, whereas the option table takes its identifiers
    // from the configuration record. Only the first four characters count, and "7A5D" is stored as
    // 5D 7A.
    for (int i = 0; i < 6; ++i)
        plat::StoreLe16(image.at(kPciIdentifiers) + 2 * i, uint16_t(HexTextToInt(in.identifierTexts[i].left(4), 4)));
    image.SetContentFlags(flag::kRevisionAndIds);
    if (station.ShowGUID) {
        const QByteArray guid = FieldText8(config.GUID);
        // Unlike StoreHexIdentifier, this keeps the order of the text: "12AB" gives 12 AB. Past
        // the end of a short text, mid returns an empty piece rather than reading on.
        for (uint32_t k = 0; k < kGuid.length; ++k)
            image.at(kGuid)[k] = uint8_t(HexTextToInt(guid.mid(qsizetype(2 * k), 2).constData(), 2));
        image.SetContentFlags(flag::kGuid);
    }
    if (station.EnablePPID) {
        // A fixed placeholder. It must have at least kPpid.length characters, because that many
        // are copied from it.
        image.Put(kPpid, "PPID0000000000000000000000000000", kPpid.length);
        image.SetContentFlags(flag::kPpid);
    }
    if (station.ShowOrrinComponentId) {
        image.Fill(kComponentId, 0);
        const QByteArray id = FieldText8(config.OrrinComponentID).left(8);
        image.Put(kComponentId, id.constData(), size_t(id.size()));
        image.SetContentFlags(flag::kComponentId);
    }
    // The whole field is cleared first: the name carries no terminator of its own.
    image.Fill(kNqn, 0);
    // Receives the whole SERIALBEGIN array with its width, not the shortened serial stored above.
    MakeNvmeQualifiedName(reinterpret_cast<char*>(image.at(kNqn)), kNqn.length, config.SERIALBEGIN,
                          sizeof config.SERIALBEGIN, station.SubNqnDomainName);
    image.SetContentFlags(flag::kNqn);
}
