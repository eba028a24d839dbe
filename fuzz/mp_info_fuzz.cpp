// Configuration -> MP information -> decoder: any configuration file (with
// station options taken from the input) is loaded or refused, packed into the
// template and built into a port's image without leaving the buffers, and the
// MP-information view decodes the result and any raw image.
#include <cstring>
#include <vector>

#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "fuzz/fuzz_support.h"
#include "info/mp_info_decoder.h"
#include "production/mp_info_builder.h"
#include "production/mp_info_packer.h"
#include "production/mp_info_template_fields.h"

// Reads the input in a fixed order: station flags, port, two lengths, label, start serial,
// configuration, then the rest as a raw image. The seed writer in fuzz/seeds.cpp lays out its
// bytes in the same order, so a change here must be matched there. The loaded configuration fills
// a template that starts from the raw bytes, the template is built into one port's image, and both
// that image and the raw bytes go through the decoder. SystemIni and TestProcedure are globals
// that outlive a run, so each is cleared before it is set.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    SystemIni.clear();
    for (int32_t* flag : {&SystemIni.Eui64ByNvme, &SystemIni.ManualExtID, &SystemIni.ShowSupportPSID,
                          &SystemIni.ShowGUID, &SystemIni.EnablePPID, &SystemIni.SetFullPowerClock,
                          &SystemIni.ShowSecurity, &SystemIni.Halcyon, &SystemIni.SN16, &SystemIni.ShowRDTDebugSetting,
                          &SystemIni.ShowSmartTemperature, &SystemIni.EmberFirmware, &SystemIni.ShowRdtTestMode,
                          &SystemIni.FWAuthentication})
        *flag = in.Bit() ? 1 : 0;
    const int port = in.Byte() % 12;
    const int32_t core1Length = int32_t(in.Word() & 0x3FFFF);
    // Subtracting one gives a range of -1 to 262142, so a negative file length is tried as well.
    const int32_t core0FileLength = int32_t(in.Word() & 0x3FFFF) - 1;
    const QByteArray label = in.Piece().left(64);
    const QByteArray snStart = in.Piece().left(64);
    TestProcedure.clear();
    fuzz::Write(QStringLiteral("Config/F.ini"), in.Piece());
    LoadConfigIni(fuzz::Folder() + QStringLiteral("Config/F.ini"));
    const QByteArray raw = in.Rest();

    MPInfoImage templ{};
    // A raw input shorter than the image leaves the rest of the template zero.
    std::memcpy(templ.data(), raw.constData(), std::min<size_t>(templ.bytes.size(), size_t(raw.size())));
    _TestProcedureStruct config = TestProcedure;
    MpInfoTemplateInputs inputs;
    // The field may fill its whole array with no terminator, so the length search is bounded by
    // the array size.
    inputs.fwRevisionText = QString::fromLatin1(config.FWRevision, int(strnlen(config.FWRevision, sizeof config.FWRevision)));
    inputs.ispCore0FileLength = core0FileLength;
    inputs.core0Length = core0FileLength;
    inputs.core1Length = core1Length;
    FillTemplateOptionTable(templ, config, SystemIni, inputs);
    FillTemplateMpInformation(templ, config, SystemIni, inputs);

    // The extra 0x20000 bytes keep the buffer non-empty when core1Length is 0.
    std::vector<uint8_t> isp(size_t(core1Length) + 0x20000, 0x11);
    PortMpInfoRequest request;
    request.portIndex = port;
    request.snStart = QString::fromLatin1(snStart);
    request.snMask = QString::fromLatin1(config.SERIALMASK, int(strnlen(config.SERIALMASK, sizeof config.SERIALMASK)));
    request.deviceLabel = QString::fromLatin1(label);
    request.ispImage = isp.data();
    request.ispCapacity = isp.size();
    request.ispCore1Length = core1Length;
    request.ispCore0FileLength = core0FileLength;
    request.ispCore1FileLength = core1Length;
    PortIdentity identity;
    MPInfoImage image{};
    BuildPortMpInfoImage(templ, TestProcedure, SystemIni, request, identity, image);
    // A zero last byte means that the serial text ends inside its field.
    FUZZ_CHECK(identity.SerialNumber[sizeof identity.SerialNumber - 1] == 0);
    FUZZ_CHECK(strnlen(identity.FwRevisionIn, sizeof identity.FwRevisionIn) <= 8);

    info::MpInfoRows(image.data() + info::kMpInfoPageOffset, info::Secrets::Masked);
    info::MpInfoRows(image.data() + info::kMpInfoPageOffset, info::Secrets::Revealed);
    // The raw input as a drive's page.
    std::vector<uint8_t> page(info::kMpInfoPageBytes, 0);
    // The strict comparison keeps the subtraction below from wrapping; a shorter input leaves an
    // all-zero page to decode.
    if (raw.size() > qsizetype(info::kMpInfoPageOffset))
        std::memcpy(page.data(), raw.constData() + info::kMpInfoPageOffset,
                    std::min<size_t>(page.size(), size_t(raw.size()) - info::kMpInfoPageOffset));
    for (const auto& row : info::MpInfoRows(page.data(), info::Secrets::Masked)) (void)row;
    info::UnmaskedPsid(page.data());
    return 0;
}
