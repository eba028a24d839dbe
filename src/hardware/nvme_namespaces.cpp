#include "hardware/nvme_namespaces.h"

#include "platform/byte_order.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kFormatNvm = 0x80;
constexpr uint32_t kNamespaceManagement = 0x0D;
constexpr uint32_t kNamespaceAttachment = 0x15;
constexpr uint32_t kVendorNoData = 0xC0;
constexpr uint32_t kSelectAttachOrCreate = 0;
constexpr uint32_t kSelectDetachOrDelete = 1;
constexpr uint32_t kSlcMarkOffset = 1024;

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
    std::vector<uint8_t> list(kNamespaceDataBytes, 0);
    plat::StoreLe16(list.data(), 1);
    plat::StoreLe16(list.data() + 2, 0);
    return Send(controller, kNamespaceAttachment, nsid, select, list.data(), kNamespaceDataBytes);
}

}  // namespace

bool FormatAllNamespaces(NVMeSsdHba* controller) {
    return Send(controller, kFormatNvm, kAllNamespaces, 0, nullptr, 0);
}

bool DetachNamespace(NVMeSsdHba* controller, uint32_t nsid) { return Attachment(controller, nsid, kSelectDetachOrDelete); }

bool AttachNamespace(NVMeSsdHba* controller, uint32_t nsid) { return Attachment(controller, nsid, kSelectAttachOrCreate); }

bool DeleteAllNamespaces(NVMeSsdHba* controller) {
    std::vector<uint8_t> zero(kNamespaceDataBytes, 0);
    return Send(controller, kNamespaceManagement, kAllNamespaces, kSelectDetachOrDelete, zero.data(),
                kNamespaceDataBytes);
}

bool CreateNamespace(NVMeSsdHba* controller, uint32_t nsNumber, const uint8_t* data, uint32_t length) {
    if (!data || length != kNamespaceDataBytes) return false;
    std::vector<uint8_t> copy(data, data + length);
    return Send(controller, kNamespaceManagement, nsNumber, kSelectAttachOrCreate, copy.data(), length);
}

bool SetVendorNamespaceMode(NVMeSsdHba* controller, uint8_t percentage) {
    return Send(controller, kVendorNoData, 0, percentage, nullptr, 0);  // Dword 12 (sub-operation) 0
}

void BuildNamespaceData(uint8_t* out4096, uint64_t sizeInBlocks, bool slc) {
    std::memset(out4096, 0, kNamespaceDataBytes);
    plat::StoreLe64(out4096, sizeInBlocks);      // NSZE
    plat::StoreLe64(out4096 + 8, sizeInBlocks);  // NCAP
    if (slc) plat::StoreLe32(out4096 + kSlcMarkOffset, 1);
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
    const uint32_t t = (capacity / 100) * (100u - percentage);
    *second = t / 8 * 8;
    uint32_t slc = (capacity - t) / 3;
    if (alignment && slc > alignment) slc = slc / alignment * alignment;
    *first = slc;
}
