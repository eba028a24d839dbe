/*
 * Freezes the loaded images, barcode serials and a few globals into shared read-only objects, so
 * that workers never read state the window may change.
 */
#include "production/run.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "config/config_list.h"
#include "production/barcode_scans.h"

namespace {
// Copies what the image holds of the slot (the slot is zero when made).
template <size_t N>
void FillSlot(uint8_t (&slot)[N], const std::vector<uint8_t>& image) {
    // An image longer than the slot is cut: a 4-byte slot takes the first 4 bytes of a 6-byte
    // image.
    std::memcpy(slot, image.data(), std::min(N, image.size()));
}
}  // namespace

std::shared_ptr<const RunImageSlots> MakeRunImageSlots(const FirmwareImageBuffers& im) {
    // The empty parentheses zero the slots; without them the bytes after a short image would be
    // indeterminate.
    std::unique_ptr<RunImageSlots> made(new (std::nothrow) RunImageSlots());
    if (!made) return nullptr;
    FillSlot(made->BootIspA1, im.BootIspA1);
    FillSlot(made->BootIspA2, im.BootIspA2);
    FillSlot(made->MpispImage, im.MpIsp);
    FillSlot(made->SecondMpispImage, im.FwPretestMpIsp);
    FillSlot(made->ThirdMpispImage, im.WdMpIsp);
    FillSlot(made->SeedTable, im.SeedTable);
    FillSlot(made->SpiImage, im.Spi);
    return std::shared_ptr<const RunImageSlots>(std::move(made));
}

std::shared_ptr<const RunInputs> TakeRunInputs(const FirmwareImageBuffers& images, const BarcodeScans& barcodes) {
    auto in = std::make_shared<RunInputs>();
    in->images = images;
    in->imageSlots = MakeRunImageSlots(in->images);
    in->barcodeAccepted = barcodes.BarcodeAccepted != 0;
    // Copied even when the scans were not accepted, so readers must check barcodeAccepted first.
    for (int p = 0; p < kPortCount; ++p) std::memcpy(in->barcodeSerials[p].data(), barcodes.BarcodeSNTable[p], 21);
    in->dumpFolder = in->images.DumpFolder;
    // Taken as of now, so the run's export must already have finished.
    in->digests = RecordedDigestsNow();
    in->autoStart = AutoStartFlag != 0;
    return in;
}
