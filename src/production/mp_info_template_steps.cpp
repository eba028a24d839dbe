/*
 * Wraps the two template fill functions as callbacks that work on raw template bytes. Each copies
 * the bytes into an image, fills it and copies it back, so templ must hold kImageBytes. The global
 * TestProcedure and SystemIni are read when a step runs, not when it is made.
 */
#include "production/mp_info_template_steps.h"

#include <cstring>

#include "production/firmware_images.h"
#include "production/linux_tool_export.h"

namespace {

// The revision area 0xFFF0 of core 0, which follows core 1 in the combined image.
constexpr int64_t kCore0RevisionArea = 0xFFF0;
constexpr int64_t kRevisionAreaBytes = 16;

// The result points into the firmware buffers, so it must not outlive them.
MpInfoTemplateInputs InputsFor(const MpInfoTemplateTextSource& texts, const FirmwareImageBuffers& im) {
    MpInfoTemplateInputs in = texts ? texts() : MpInfoTemplateInputs{};
    // With a core 1 of 0x20000 bytes the area starts at 0x2FFF0.
    const int64_t at = int64_t(im.IspCore1Length) + kCore0RevisionArea;
    // Core 0 must reach the area and the combined image must contain all 16 bytes; otherwise the
    // pointer is not set here.
    if (im.IspCore0Length > kCore0RevisionArea && at + kRevisionAreaBytes <= int64_t(im.IspImage.size()))
        in.ispRevisionArea = im.IspImage.data() + at;
    in.ispCore0FileLength = im.IspCore0Length;  // the core loaded for this run
    in.core0Length = im.IspCore0Length;
    in.core1Length = im.IspCore1Length;
    in.mpIspVersion = im.MpIspVersion;
    in.bootIspA1Version = im.BootIspA1Version;
    in.bootIspA2Version = im.BootIspA2Version;
    return in;
}

}  // namespace

MpInfoTemplateSteps MakeMpInfoTemplateSteps(MpInfoTemplateTextSource texts) {
    MpInfoTemplateSteps steps;
    steps.fillOptionTable = [texts](uint8_t* templ, const FirmwareImageBuffers& im) {
        MPInfoImage image;
        std::memcpy(image.data(), templ, mpinfo::kImageBytes);
        // A copy, because the fill replaces NULs in FWRevision and the global record must keep its
        // own.
        _TestProcedureStruct config = TestProcedure;
        FillTemplateOptionTable(image, config, SystemIni, InputsFor(texts, im));
        std::memcpy(templ, image.data(), mpinfo::kImageBytes);
    };
    steps.fillMpInformation = [texts](uint8_t* templ, const uint8_t* driveSettingTable, const FirmwareImageBuffers& im) {
        MPInfoImage image;
        std::memcpy(image.data(), templ, mpinfo::kImageBytes);
        MpInfoTemplateInputs in = InputsFor(texts, im);
        // Set after InputsFor, so the caller's table, even a null one, replaces any from the text
        // source.
        in.driveSettingTable = driveSettingTable;
        FillTemplateMpInformation(image, TestProcedure, SystemIni, in);
        std::memcpy(templ, image.data(), mpinfo::kImageBytes);
    };
    return steps;
}
