#include "production/run.h"

#include <cstring>

#include "config/config_list.h"
#include "production/run_state.h"

std::shared_ptr<const RunInputs> TakeRunInputs() {
    auto in = std::make_shared<RunInputs>();
    in->images = FirmwareImages;
    in->barcodeAccepted = BarcodeAccepted != 0;
    for (int p = 0; p < kPortCount; ++p) std::memcpy(in->barcodeSerials[p].data(), BarcodeSNTable[p], 21);
    in->dumpFolder = DumpFolder;
    in->digests = RecordedDigestsNow();
    in->autoStart = AutoStartFlag != 0;
    return in;
}
