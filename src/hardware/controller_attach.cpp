// Controller classes of the family and how each binds itself to a drive.
#include "hardware/nvme_controllers.h"

#include "platform/byte_order.h"

#include <cstring>

// Chip identifiers (device << 16 | vendor) accepted by AttachByChipId: the family's own
// controller first, then the identifiers under which OEM drives built on it report
// themselves; a zero word ends the list.
const uint32_t kAcceptedChipIdTable[QV5518::kAcceptedChipIdCount] = {
    0x55187A5D,  // the maker's own identifier of the controller
    0x55187B01, 0x55187B02, 0x55187B03, 0x55187B04, 0x55187B05,
    0x55187B06, 0x55187B07, 0x55187B08, 0x55187B09,
    0,
};

namespace {

constexpr uint32_t kAttachableFlags = devflag::kInboxNvme | devflag::kNvmeMiniport | devflag::kUsbBridgeTester;

bool IsBridgeTester(const StorageDevice* device) {
    return device && (device->GetFlags() & devflag::kUsbBridgeTester);
}

}  // namespace

// ------------------------------------------------------------------ QV5518

QV5518::QV5518() {
    using namespace vendorop;
    static const uint8_t kOpcodes[6] = {kNoData, kDataOut, kDataIn, kNoData, kDataOut, kDataIn};
    std::memcpy(VendorOpcodeTable, kOpcodes, sizeof VendorOpcodeTable);
    std::memcpy(AcceptedChipIds, kAcceptedChipIdTable, sizeof AcceptedChipIds);
    SetChipTag("QV5518");
}

void QV5518::SetChipTag(const char* tag) {
    std::memset(ChipTag, 0, sizeof ChipTag);
    ChipTagLength = uint32_t(strnlen(tag, kChipTagCapacity));
    std::memcpy(ChipTag, tag, ChipTagLength);
}

int QV5518::ReadFlashIdTag(bool* tagMatches) {
    *tagMatches = false;
    uint8_t block[flashid::kReadBytes] = {};
    const int result = VendorReadFlashId(block, flashid::kReadBytes, 0);
    if (result == 0) *tagMatches = std::memcmp(block + flashid::kChipTag, ChipTag, ChipTagLength) == 0;
    return result;
}

bool QV5518::Attach(StorageDevice* device) {
    // Only a drive on the inbox driver, the maker's miniport or a bridge tester is tried.
    if (!device || !(device->GetFlags() & kAttachableFlags)) return false;
    return AttachByFlashIdTag(device);
}

bool QV5518::AttachByFlashIdTag(StorageDevice* device) {
    attached_ = false;
    device_ = device;
    bool openedHere = false;
    if (!OpenLinkedDevice(&openedHere)) return false;
    bool tagMatches = false;
    const int result = ReadFlashIdTag(&tagMatches);
    CloseLinkedDevice(openedHere);
    attached_ = result == 0 ? tagMatches : IsBridgeTester(device);
    if (attached_) KeepDeviceName();
    return attached_;  // a refused device stays linked
}

bool QV5518::AttachByChipId(StorageDevice* device) {
    if (!device || !(device->GetFlags() & kAttachableFlags)) return false;
    attached_ = false;
    device_ = device;
    bool openedHere = false;
    if (!OpenLinkedDevice(&openedHere)) return false;
    uint8_t reply[8] = {};
    const int result = SendDriverControlCode(reply, sizeof reply, miniportcode::kChipId);
    CloseLinkedDevice(openedHere);
    bool listed = false;
    if (result == 0) {
        const uint32_t id = plat::LoadLe32(reply);
        for (size_t i = 0; i < kAcceptedChipIdCount && AcceptedChipIds[i]; ++i)
            if (AcceptedChipIds[i] == id) listed = true;
    }
    // Inbox-driver and bridge devices carry no chip identifier: a bridge tester attaches anyway.
    attached_ = listed || IsBridgeTester(device);
    if (attached_) KeepDeviceName();
    return attached_;
}

// ------------------------------------------------------------------ QV5518RN, QV5520RN

QV5518RN::QV5518RN() { SetChipTag("QV5518"); }

bool QV5518RN::Attach(StorageDevice* device) { return AttachByFlashIdTag(device); }

QV5520RN::QV5520RN() { SetChipTag("QV5520"); }

bool QV5520RN::Attach(StorageDevice* device) {
    attached_ = false;
    device_ = device;
    bool openedHere = false;
    if (OpenLinkedDevice(&openedHere)) {
        bool tagMatches = false;
        if (ReadFlashIdTag(&tagMatches) != 0) {
            // A bridge tester whose drive does not answer yet is still a port of the tester.
            if (IsBridgeTester(device)) {
                attached_ = true;
                KeepDeviceName();
                ClearIdentifyTexts();
            }
        } else if (tagMatches) {
            attached_ = true;
            KeepDeviceName();
            uint8_t identify[sizeof(nvme_id_ctrl)];
            NvmeIdentify(identify, 0, true);  // refreshes the texts; on failure they stay
        }
        // A device that the caller held open stays open.
        CloseLinkedDevice(openedHere);
    }
    if (!attached_) device_ = nullptr;
    return attached_;
}
