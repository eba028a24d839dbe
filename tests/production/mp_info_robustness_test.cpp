// Damaged records (texts without terminators, numbers at their extremes, list
// indices far outside their lists) and a damaged template never make the
// MP-information writers read or write outside their buffers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "common/garbage.h"
#include "platform/clock.h"
#include "production/mp_info_builder.h"
#include "production/mp_info_packer.h"
#include "production/mp_info_template_fields.h"

namespace {

using testutil::Garbage;

// Source of hostile integers for both the record fields and the firmware lengths. The fixed list
// sits on edges such as 127/128 and 255/256, where a value stops fitting a signed or unsigned
// byte, and the other branch draws from the whole int range, so negative values occur too.
int32_t Number(Garbage& g) {
    static const QList<int32_t> values = {0, 1, -1, 2, 3, 5, 12, 13, 127, 128, 255, 256, 65535, INT_MAX, INT_MIN};
    return g.Chance(70) ? g.Pick(values) : g.Int(INT_MIN, INT_MAX);
}

// Taking the array by reference lets N be deduced, so the loop fills exactly the field's own size;
// a plain pointer parameter would lose that bound.
template <size_t N>
void Text(Garbage& g, char (&field)[N]) {
    for (auto& c : field) c = char(g.Int(0, 255));  // often without a terminator
}

void Damage(Garbage& g, _TestProcedureStruct& c, __SYSTEM_INI& s) {
    // Each pointer gets its own draw from g. The draws come in sequence, so adding or reordering a
    // field changes what later fields receive for the same seed.
    for (int32_t* f : {&c.SNRULE, &c.SNINDEX, &c.PCIeSpeedIndex, &c.PCIeLaneIndex, &c.ASPMSupport, &c.NPSS,
                       &c.WarningTemp, &c.CriticalTemp, &c.Security, &c.MT1, &c.MT2, &c.MT3, &c.AsicShutdown,
                       &c.PS0SysClock, &c.PS0LDPCClock, &c.PS0FlashClock, &c.PS1SysClock, &c.PS2LDPCClock,
                       &c.PS5FlashClock, &c.ModifyISPCID, &c.ModifyVDT, &c.ProgramRDT, &c.ProgramISP,
                       &c.RDTBlock.SLCLoop, &c.RDTBlock.TLCLoop, &c.RDTBlock.SLCECCBitTH, &c.KeepRDTResult})
        *f = Number(g);
    Text(g, c.PCIVendorID); Text(g, c.NVMeSSVID); Text(g, c.IEEE); Text(g, c.EUI64); Text(g, c.GUID);
    Text(g, c.ExtID); Text(g, c.VsExtID); Text(g, c.SERIALBEGIN); Text(g, c.ModelName); Text(g, c.FWRevision);
    Text(g, c.SmartTemperatureValue); Text(g, c.RDTBlock.TestBlockCnt); Text(g, c.OrrinComponentID);
    Text(g, c.MinProgSpeed); Text(g, c.FlashPartNum);
    // Station switches stay at 0 or 1, so the seeds mix features that are on and off while the
    // extremes come from the config record.
    for (int32_t* f : {&s.Eui64ByNvme, &s.ManualExtID, &s.ShowSupportPSID, &s.ShowGUID, &s.EnablePPID,
                       &s.SetFullPowerClock, &s.ShowSecurity, &s.Halcyon, &s.SN16, &s.ShowRDTDebugSetting,
                       &s.ShowSmartTemperature})
        *f = g.Int(0, 1);
}

TEST(MpInfoRobustness, DamagedRecordsStayInsideTheBuffers) {
    // Declared before the scope that points to it, so it is destroyed after it.
    plat::VirtualClock clock;
    plat::ScopedClock scope(&clock);
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        // Puts the seed in any failure message, so that one case can be replayed.
        SCOPED_TRACE(seed);
        Garbage g(seed);
        _TestProcedureStruct config;
        __SYSTEM_INI station;
        Damage(g, config, station);
        PortMpInfoRequest request;
        request.portIndex = g.Int(0, 11);
        request.barcodeAccepted = g.Chance(30);
        request.barcodeSerial = g.Bytes(30);
        request.barcodePsid = g.Bytes(40);
        request.barcodePpid = g.Bytes(40);
        request.snStart = QString::fromLatin1(g.Value());
        request.snMask = QString::fromLatin1(g.Value());
        request.psidText = QString::fromLatin1(g.Value());
        request.msidText = QString::fromLatin1(g.Value());
        request.fwRevisionText = QString::fromLatin1(g.Value());
        request.deviceLabel = QString::fromLatin1(g.Value());
        std::vector<uint8_t> isp(size_t(g.Int(0, 0x30000)), 0x11);
        // A zero-length draw gives a null image with capacity 0. Otherwise the capacity is the
        // true buffer size, at most 196608, while the three lengths below are drawn independently
        // and may be negative or as large as INT_MAX.
        request.ispImage = isp.empty() ? nullptr : isp.data();
        request.ispCapacity = isp.size();
        request.ispCore1Length = Number(g);
        request.ispCore0FileLength = Number(g);
        request.ispCore1FileLength = Number(g);
        MPInfoImage templ;
        const QByteArray t = g.Bytes(8192);
        // Copies as many bytes as t really holds, so a draw shorter than 8192 is not read past its
        // end.
        std::memcpy(templ.data(), t.constData(), size_t(t.size()));

        MpInfoTemplateInputs in;
        in.fwRevisionText = QString::fromLatin1(g.Value());
        in.ispCore0FileLength = Number(g);
        in.core0Length = Number(g);
        in.core1Length = Number(g);
        for (auto& id : in.identifierTexts) id = QString::fromLatin1(g.Value());
        in.msidText = QString::fromLatin1(g.Value());
        in.libraryVersionText = QString::fromLatin1(g.Value());
        in.toolVersionText = QString::fromLatin1(g.Value());
        // Both fills write into the already damaged template, which then becomes the input of the
        // port build below.
        FillTemplateOptionTable(templ, config, station, in);
        FillTemplateMpInformation(templ, config, station, in);

        PortIdentity identity;
        MPInfoImage image;
        // The result is ignored because a refusal is acceptable here; the checks below must hold
        // either way.
        BuildPortMpInfoImage(templ, config, station, request, identity, image);
        // strnlen stops at the array's size, so the check itself cannot run past an unterminated
        // text.
        EXPECT_LE(strnlen(identity.FwRevisionIn, sizeof identity.FwRevisionIn), 8u);
        EXPECT_EQ(identity.SerialNumber[63], 0);
    }
}

}  // namespace
