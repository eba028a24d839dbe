#include "production/slc_namespace.h"

#include <algorithm>
#include <memory>
#include <new>

#include "config/system_ini.h"
#include "hardware/checksum_helpers.h"
#include "hardware/drive_layouts.h"
#include "hardware/nvme_controllers.h"
#include "hardware/nvme_namespaces.h"
#include "platform/byte_order.h"
#include "production/mp_flow_steps.h"
#include "production/port_map_entry.h"
#include "production/port_worker.h"

namespace {

constexpr uint32_t kSlcNamespace = 1;
constexpr uint32_t kMainNamespace = 2;

bool Create(QV5520RN& drive, uint32_t nsid, uint32_t size, bool slc) {
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[kNamespaceDataBytes]);
    if (!data) return false;
    BuildNamespaceData(data.get(), size, slc);
    return CreateNamespace(&drive, nsid, data.get(), kNamespaceDataBytes);
}

void ClearNamespaces(QV5520RN& drive) {
    // The drive may have fewer namespaces: these results are not examined.
    FormatAllNamespaces(&drive);
    DetachNamespace(&drive, kSlcNamespace);
    DetachNamespace(&drive, kMainNamespace);
    DeleteAllNamespaces(&drive);
}

}  // namespace

bool setSlcNSPercentage(PortMapEntry& entry, int32_t percent) {
    return setSlcNSPercentage(entry, percent, SystemIni.NSPercentageForCFX != 0);
}

bool setSlcNSPercentage(PortMapEntry& entry, int32_t percent, bool nsPercentageForCfx) {
    QV5520RN* drive = entry.Device;
    if (!drive || !drive->IsDeviceAttached()) return false;
    percent = std::clamp<int32_t>(percent, 0, 100);
    const uint8_t p = uint8_t(percent);

    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kNamespaceDataBytes]());
    if (!buffer) return false;
    // Without the namespace's capacity the split cannot be sized: nothing is deleted.
    if (!drive->NvmeIdentify(buffer.get(), kSlcNamespace, false)) return false;
    const uint32_t capacity = plat::LoadLe32(buffer.get() + offsetof(nvme_id_ns, ncap));
    uint32_t slc = 0, main = 0;

    if (nsPercentageForCfx) {
        ClearNamespaces(*drive);
        std::fill_n(buffer.get(), kNamespaceDataBytes, uint8_t(0));
        if (drive->VendorReadDriveInfo(buffer.get(), driveinfo::kBlockBytes) != 0) return false;
        const uint32_t unit = plat::LoadLe32(buffer.get() + driveinfo::kSlcUnit);
        if (unit == 0) return false;
        SplitNamespaceCapacity(capacity, &slc, &main, p, unit);
        SetVendorNamespaceMode(drive, p);
        if (percent != 0) Create(*drive, kSlcNamespace, slc, true);
        else Create(*drive, kSlcNamespace, main, false);
        Create(*drive, kMainNamespace, main, false);
        AttachNamespace(drive, kSlcNamespace);
        AttachNamespace(drive, kMainNamespace);
        return true;
    }

    ClearNamespaces(*drive);
    SplitCapacityForSlc(capacity, &slc, &main, uint32_t(p));
    if (!SetVendorNamespaceMode(drive, p)) return false;
    if (percent == 0) return Create(*drive, kSlcNamespace, main, false) && AttachNamespace(drive, kSlcNamespace);
    if (percent == 100) return Create(*drive, kSlcNamespace, slc, true) && AttachNamespace(drive, kSlcNamespace);
    return Create(*drive, kSlcNamespace, slc, true) && Create(*drive, kMainNamespace, main, false) &&
           AttachNamespace(drive, kSlcNamespace) && AttachNamespace(drive, kMainNamespace);
}

// The MP flow's step: its result does not change the flow.
void RunSlcNamespaceStep(InitZelDiskThread& t, int percent) {
    if (t.Context->MapEntry)
        setSlcNSPercentage(*t.Context->MapEntry, percent, t.Snapshot().systemIni.NSPercentageForCFX != 0);
}
