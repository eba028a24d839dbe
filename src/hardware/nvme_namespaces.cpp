/*
 * Builds NVMe command entries for namespace work and turns each result into a plain true or false.
 * The commands meet in one helper, which fills the entry and passes it to the controller's vendor
 * funnel; attach and detach share a second helper for their controller list. The last two
 * functions send nothing: one lays out the data block a create command carries, the other computes
 * the two sizes. Nothing is kept between calls, so the caller decides the order of detach, delete,
 * create and attach.
 */
#include "hardware/nvme_namespaces.h"

#include "platform/byte_order.h"

#include <cstring>
#include <vector>

namespace {


bool Send(NVMeSsdHba* controller, uint32_t opcode, uint32_t nsid, uint32_t dw10, void* data, uint32_t length) {
    if (!controller) return false;
    NvmeCommandEntry command;
    command.dw[0] = opcode;
    command.dw[1] = nsid;
    command.dw[10] = dw10;
    return controller->SendVendorCommand(data, length, command) == nvmeresult::kSuccess;
}

bool Attachment(NVMeSsdHba* controller, uint32_t nsid, uint32_t select) {
    // Controller list: one entry, controller 0.
    static_assert(sizeof(nvme_ctrl_list) == kNamespaceDataBytes);
    nvme_ctrl_list list{};
    list.num = 1;
    list.identifier[0] = 0;
    std::vector<uint8_t> bytes(kNamespaceDataBytes, 0);
    plat::StoreStruct(bytes.data(), list);
    return Send(controller, nvme_admin_ns_attach, nsid, select, bytes.data(), kNamespaceDataBytes);
}

}  // namespace

bool FormatAllNamespaces(NVMeSsdHba* controller) {
    return Send(controller, nvme_admin_format_nvm, kAllNamespaces, 0, nullptr, 0);
}

bool DetachNamespace(NVMeSsdHba* controller, uint32_t nsid) {
    return Attachment(controller, nsid, NVME_NS_ATTACH_SEL_CTRL_DEATTACH);
}

bool AttachNamespace(NVMeSsdHba* controller, uint32_t nsid) {
    return Attachment(controller, nsid, NVME_NS_ATTACH_SEL_CTRL_ATTACH);
}

bool DeleteAllNamespaces(NVMeSsdHba* controller) {
    std::vector<uint8_t> zero(kNamespaceDataBytes, 0);
    return Send(controller, nvme_admin_ns_mgmt, kAllNamespaces, NVME_NS_MGMT_SEL_DELETE, zero.data(),
                kNamespaceDataBytes);
}

bool CreateNamespace(NVMeSsdHba* controller, uint32_t nsNumber, const uint8_t* data, uint32_t length) {
    if (!data || length != kNamespaceDataBytes) return false;
    // The funnel takes a writable pointer, so the caller's const data goes out as a copy.
    std::vector<uint8_t> copy(data, data + length);
    return Send(controller, nvme_admin_ns_mgmt, nsNumber, NVME_NS_MGMT_SEL_CREATE, copy.data(), length);
}

bool SetVendorNamespaceMode(NVMeSsdHba* controller, uint8_t percentage) {
    // Dword 12 (sub-operation) 0.
    static_assert(vendorop::kNamespaceMode == 0);
    return Send(controller, vendorop::kNoData, 0, percentage, nullptr, 0);
}

void BuildNamespaceData(uint8_t* out4096, uint64_t sizeInBlocks, bool slc) {
    std::memset(out4096, 0, kNamespaceDataBytes);
    nvme_id_ns id{};
    id.nsze = sizeInBlocks;
    id.ncap = sizeInBlocks;
    plat::StoreStruct(out4096, id);
    // The mark is written after the structure, whose store would overwrite it with zero.
    if (slc) plat::StoreLe32(out4096 + nsdata::kSlcMark, nsdata::kSlcMarkValue);
}

void SplitNamespaceCapacity(uint32_t capacity, uint32_t* first, uint32_t* second, uint8_t percentage,
                            uint32_t alignment) {
    if (!first || !second) return;
    if (percentage == 0) {
        *first = 0;
        *second = capacity;
        return;
    }
    if (percentage >= 100) {
        *first = capacity / 3;
        *second = 0;
        return;
    }
    // Dividing first keeps the product within 32 bits. For 1000 blocks, 25 percent and alignment
    // 64: t = 10 * 75 = 750, the second size is 744, and the SLC size is 250 / 3 = 83, aligned
    // down to 64.
    const uint32_t t = (capacity / 100) * (100u - percentage);
    *second = t / 8 * 8;
    uint32_t slc = (capacity - t) / 3;
    // A size at or below the alignment stays as it is, so a small SLC share is not rounded down to
    // zero.
    if (alignment && slc > alignment) slc = slc / alignment * alignment;
    *first = slc;
}
