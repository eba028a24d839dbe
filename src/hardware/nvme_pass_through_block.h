#pragma once
// The NVMe pass-through block: one request of the maker's miniport layout
// (header, submission and completion entries, then the data) that every NVMe
// transport takes and fills.
#include "platform/storage_layouts.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The miniport pass-through request: the checked header plat::NvmeMiniportHeader
// (request header, submission and completion entries, direction, queue and lengths),
// then the data; allocated as header + data + metadata + 1 bytes and zeroed. Every
// field is read and written at its offset in that header.
class NvmePassThroughBlock {
public:
    using Header = plat::NvmeMiniportHeader;
    static_assert(offsetof(Header, command) == plat::nvmeblock::kCommand && sizeof(Header) == plat::nvmeblock::kData);

    static constexpr size_t AllocationSize(uint32_t dataLength, uint32_t metadataLength) {
        return size_t(plat::nvmeblock::kData) + dataLength + metadataLength + 1;
    }

    NvmePassThroughBlock() = default;
    // Allocates and zeroes; IsValid() is false when the allocation failed.
    explicit NvmePassThroughBlock(uint32_t dataLength, uint32_t metadataLength = 0);

    bool IsValid() const { return bytes_ != nullptr; }
    uint8_t* Bytes() { return bytes_.get(); }
    const uint8_t* Bytes() const { return bytes_.get(); }
    size_t Size() const { return size_; }
    // Room for data and metadata behind the header.
    uint32_t DataCapacity() const { return size_ ? uint32_t(size_ - plat::nvmeblock::kMinimumRequest) : 0; }
    uint8_t* Data() { return bytes_.get() + plat::nvmeblock::kData; }
    const uint8_t* Data() const { return bytes_.get() + plat::nvmeblock::kData; }

    // Request header
    uint32_t HeaderLength() const { return Get(offsetof(Header, headerLength)); }
    void SetHeaderLength(uint32_t v) { Set(offsetof(Header, headerLength), v); }
    void GetSignature(char out[8]) const;
    void SetSignature(const char signature[8]);
    bool HasSignature(const char signature[8]) const;
    uint32_t Timeout() const { return Get(offsetof(Header, timeout)); }
    void SetTimeout(uint32_t seconds) { Set(offsetof(Header, timeout), seconds); }
    uint32_t ControlCode() const { return Get(offsetof(Header, controlCode)); }
    void SetControlCode(uint32_t code) { Set(offsetof(Header, controlCode), code); }
    uint32_t ReturnCode() const { return Get(offsetof(Header, returnCode)); }
    uint32_t Length() const { return Get(offsetof(Header, length)); }
    void SetLength(uint32_t v) { Set(offsetof(Header, length), v); }

    // Submission entry
    uint8_t* Command() { return bytes_.get() + offsetof(Header, command); }
    const uint8_t* Command() const { return bytes_.get() + offsetof(Header, command); }
    uint32_t CommandDword(int i) const { return Get(offsetof(Header, command) + 4 * uint32_t(i)); }
    void SetCommandDword(int i, uint32_t v) { Set(offsetof(Header, command) + 4 * uint32_t(i), v); }
    uint8_t Opcode() const { return bytes_[offsetof(Header, command)]; }
    void SetOpcode(uint8_t opcode) { bytes_[offsetof(Header, command)] = opcode; }
    uint32_t Nsid() const { return CommandDword(1); }
    void SetNsid(uint32_t nsid) { SetCommandDword(1, nsid); }

    // Completion entry
    uint8_t* Completion() { return bytes_.get() + offsetof(Header, completion); }
    uint32_t CompletionDword(int i) const { return Get(offsetof(Header, completion) + 4 * uint32_t(i)); }
    void SetCompletionDword(int i, uint32_t v) { Set(offsetof(Header, completion) + 4 * uint32_t(i), v); }
    uint16_t StatusCode() const { return uint16_t((CompletionDword(3) >> 17) & 0xFF); }
    uint16_t StatusCodeType() const { return uint16_t((CompletionDword(3) >> 25) & 7); }

    // Direction, queue and lengths (set by the miniport transport)
    uint32_t Direction() const { return Get(offsetof(Header, direction)); }
    void SetDirection(uint32_t v) { Set(offsetof(Header, direction), v); }
    uint32_t QueueId() const { return Get(offsetof(Header, queueId)); }
    void SetQueueId(uint32_t v) { Set(offsetof(Header, queueId), v); }
    uint32_t DataBufferLength() const { return Get(offsetof(Header, dataBufferLength)); }
    void SetDataBufferLength(uint32_t v) { Set(offsetof(Header, dataBufferLength), v); }
    uint32_t MetadataLength() const { return Get(offsetof(Header, metadataLength)); }
    void SetMetadataLength(uint32_t v) { Set(offsetof(Header, metadataLength), v); }
    uint32_t ReturnBufferLength() const { return Get(offsetof(Header, returnBufferLength)); }
    void SetReturnBufferLength(uint32_t v) { Set(offsetof(Header, returnBufferLength), v); }

    // The data bytes that came from the drive, as the transport counted them;
    // the data length asked for where the transport does not count.
    uint32_t DataDelivered() const { return dataDelivered_; }
    void SetDataDelivered(uint32_t bytes) { dataDelivered_ = bytes; }

    uint32_t Get(uint32_t offset) const;
    void Set(uint32_t offset, uint32_t value);

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0;
    uint32_t dataDelivered_ = 0;
};
