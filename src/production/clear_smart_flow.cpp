// The clear-SMART run: a drive in its ISP firmware, whose firmware supports
// it, has its SMART data cleared and namespace 1 formatted. The result goes
// through the step and error codes (step 0x70) and ReportPortResult.
#include <cstring>
#include <string_view>
#include <vector>

#include "hardware/drive_layouts.h"
#include "hardware/nvme_controllers.h"
#include "hardware/text_helpers.h"
#include "platform/clock.h"
#include "production/port_flows.h"
#include "production/port_worker.h"
#include "production/result_codes.h"

namespace {

namespace clearsmarterror {
constexpr uint8_t kNotIspMode = 0x1E;
constexpr uint8_t kReadDriveInfo = 0x25;
constexpr uint8_t kClearSmart = 0x2E;
constexpr uint8_t kFirmwareNotSupported = 0x2F;
constexpr uint8_t kReadFlashId = 0x30;
constexpr uint8_t kFormat = 0x31;
}  // namespace clearsmarterror

constexpr uint32_t kDriveInfoBytes = 1024;
constexpr uint8_t kRevisionTag = 0x51;        // 'Q': bytes 1-4 hold the revision number
constexpr int64_t kFirstClearingRevision = 1027;
constexpr uint32_t kClearTimeoutSeconds = 30;

// The clear and the format; the first failure's error code, 0 when both went.
uint8_t ClearSmart(QV5520RN* device) {
    using namespace clearsmarterror;
    std::vector<uint8_t> id(flashid::kReadBytes, 0);
    if (!device || device->VendorReadFlashId(id.data(), flashid::kReadBytes, 0) != 0) return kReadFlashId;
    if (id[flashid::kRunMode] != runmode::kIsp) return kNotIspMode;
    std::vector<uint8_t> info(kDriveInfoBytes, 0);
    if (device->VendorReadDriveInfo(info.data(), kDriveInfoBytes) != 0) return kReadDriveInfo;
    // Only a 'Q' followed by four decimal digits is a revision number ("QV5520PARA", the
    // parameter table's tag, is none).
    char digits[5] = {};
    std::memcpy(digits, info.data() + 1, 4);
    bool allDigits = true;
    for (char ch : std::string_view(digits, 4)) allDigits = allDigits && ch >= '0' && ch <= '9';
    if (info[0] == kRevisionTag && allDigits && ParseDecimalText(digits, 4) < kFirstClearingRevision)
        return kFirmwareNotSupported;
    device->SetCommandTimeout(kClearTimeoutSeconds);
    if (device->VendorClearSmart() != 0) return kClearSmart;
    plat::clock().Sleep(500);
    if (device->NvmeFormat(1) != 0) return kFormat;
    plat::clock().Sleep(500);
    return 0;
}

}  // namespace

bool RunClearSmartFlow(InitZelDiskThread& t) {
    PortContext& c = *t.Context;
    t.ResetPortStatus();
    c.StepCode = stepcode::kClearSmart;
    c.ErrorCode = ClearSmart(c.MapEntry ? c.MapEntry->Device : nullptr);
    const bool pass = c.ErrorCode == 0;
    if (pass) c.Report.Result = reportstatus::kPass;
    t.ReportPortResult();
    return pass;
}
