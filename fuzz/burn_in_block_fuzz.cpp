// The burn-in result block (0x28000 bytes read from a drive): every judge,
// text and the bad-block sort stay inside the block whatever it holds.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "hardware/rdt_result_block.h"
#include "production/rdt_result.h"
#include "production/rdt_result_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const int key = in.Byte() % 16;
    const int64_t count = int32_t(in.Word());
    uint8_t uniqueIds[256];
    in.Fill(uniqueIds, sizeof uniqueIds);
    // Exactly the block: a read past its end is caught.
    std::vector<uint8_t> block(rdtblock::kBlockBytes, 0);
    const QByteArray rest = in.Rest();
    std::memcpy(block.data(), rest.constData(), std::min<size_t>(block.size(), size_t(rest.size())));
    const uint8_t* b = block.data();

    HasRDTSignature(b);
    IsRDTFinished(b);
    IsRDTErrorCodeZero(b);
    RdtBlockReadable(b);
    RdtUnreadableText(b);
    RdtFirmwareVersionText(b);
    RdtSummary(b);
    RdtSettingRows(b);
    RdtDetail(b, nullptr);
    const RdtDetailText detail = RdtDetail(b, uniqueIds);
    for (const auto& row : detail.badCounts)
        for (int n : row) FUZZ_CHECK(n >= 0);
    RdtReportText(b, QStringLiteral("extra"));
    bool pass = false;
    RdtResultMemoLines(b, &pass);
    RdtSettingMemoLines(b);
    uint32_t slcMax = 0, tlc = 0;
    uint8_t failBits = 0;
    CheckRDTProgramTime(b, true, int(count & 0xFFFF), true, int(count >> 16), &slcMax, &tlc, &failBits);
    SortRDTBadBlocks(block.data(), count, key);
    return 0;
}
