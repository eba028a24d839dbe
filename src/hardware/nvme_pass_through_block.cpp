/*
 * Owns the zeroed byte buffer behind one pass-through request and reads and writes its 32-bit
 * fields little-endian at byte offsets.
 */
#include "hardware/nvme_pass_through_block.h"

#include "platform/byte_order.h"

#include <cstring>
#include <new>

using plat::LoadLe32;
using plat::StoreLe32;

NvmePassThroughBlock::NvmePassThroughBlock(uint32_t dataLength, uint32_t metadataLength) {
    const size_t size = AllocationSize(dataLength, metadataLength);
    bytes_.reset(new (std::nothrow) uint8_t[size]());
    // A failed allocation leaves the size 0, so DataCapacity() is 0 as well; the accessors use the
    // buffer unchecked, so callers test IsValid() first.
    size_ = bytes_ ? size : 0;
    dataDelivered_ = dataLength;
}

uint32_t NvmePassThroughBlock::Get(uint32_t offset) const { return LoadLe32(bytes_.get() + offset); }
void NvmePassThroughBlock::Set(uint32_t offset, uint32_t value) { StoreLe32(bytes_.get() + offset, value); }

void NvmePassThroughBlock::GetSignature(char out[8]) const {
    std::memcpy(out, bytes_.get() + offsetof(Header, signature), sizeof(Header::signature));
}
void NvmePassThroughBlock::SetSignature(const char signature[8]) {
    std::memcpy(bytes_.get() + offsetof(Header, signature), signature, sizeof(Header::signature));
}
// Compares raw bytes without a terminator, so trailing blanks count.
bool NvmePassThroughBlock::HasSignature(const char signature[8]) const {
    return std::memcmp(bytes_.get() + offsetof(Header, signature), signature, sizeof(Header::signature)) == 0;
}
