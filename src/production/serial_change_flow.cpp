#include "production/serial_change_flow.h"

#include <nvme/types.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hardware/drive_layouts.h"
#include "hardware/mp_info_image.h"
#include "hardware/nvme_controllers.h"
#include "hardware/sha256.h"
#include "hardware/text_helpers.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "production/fw_pretest_flow.h"
#include "production/mp_flow_support.h"
#include "production/port_flows.h"
#include "production/port_worker.h"
#include "production/rdt_check_flow.h"

namespace {

constexpr uint32_t kDriveInfoBytes = 2048;
constexpr uint32_t kIdentifyBytes = 4096;
constexpr uint32_t kSector = 512;
constexpr int32_t kOptionChangeCore0LimitKb = 640;  // ISP firmware up to this core-0 size takes the change block
constexpr uint8_t kEraseExtraCode = 0x85;
constexpr uint8_t kWriteModeCode = 0xC5;
constexpr uint8_t kSpareMark = 0xE7;
constexpr uint32_t kMinSectorsPerPage = mpinfo::kImageBytes / kSector;
constexpr uint32_t kSerialBytes = 20, kModelBytes = 40;
constexpr uint32_t kProgressTimes = 30;

using mpflow::ReadRunMode;

void Blue(InitZelDiskThread& t, uint32_t percent, const char* text, uint32_t pauseMs = 100) {
    t.UpdateProgress(percent, QString::fromLatin1(text), pauseMs, colour::kBlue);
}

class SerialChange {
public:
    explicit SerialChange(InitZelDiskThread& t) : t_(t), c_(*t.Context) {}
    bool Run();

private:
    void Fail(const char* text) {
        t_.FlowFailText = QString::fromLatin1(text);
        ok_ = false;
    }
    // Step 2: drive information, run mode, MP information and the option-table
    // change. False when the flow goes to its end.
    bool DriveState();
    void ShowIdentity();
    void End();

    InitZelDiskThread& t_;
    PortContext& c_;
    QV5520RN* device_ = nullptr;
    bool ok_ = true;
    bool default_ = false;
    char serial_[kSerialBytes] = {};
    char model_[kModelBytes] = {};
    bool hasModel_ = false;
    std::vector<uint8_t> driveInfo_ = std::vector<uint8_t>(kDriveInfoBytes, 0);
    std::vector<uint8_t> mpInfo_ = std::vector<uint8_t>(mpinfo::kImageBytes, 0);
};

bool SerialChange::DriveState() {
    Blue(t_, 5, "Read Drive Info");
    if (device_->VendorReadDriveInfo(driveInfo_.data(), kDriveInfoBytes) != 0) Fail("Read DriveInfo fail!");
    Blue(t_, 10, "Check Run mode");
    if (ReadRunMode(*device_) != runmode::kIsp) {
        Fail("SN Changer have to device start from ISP mode!");
        return false;
    }
    Blue(t_, 15, "Read MPInfo");
    if (device_->VendorReadMpInfo(mpInfo_.data(), mpinfo::kImageBytes) != 0) {
        Fail("Read MPInfo fail");
        return false;
    }
    // The dump keeps no PSID or MSID readable.
    mpflow::DumpMpInfo(t_, "_MPInfo_Org.bin", mpInfo_.data());
    char core0Text[5] = {};
    std::memcpy(core0Text, mpInfo_.data() + mpinfo::kCore0Size.offset, 4);
    const int32_t core0Kb = DecTextToInt(core0Text, 4);
    if (core0Kb <= kOptionChangeCore0LimitKb && !default_) {
        uint8_t block[optionchange::kBlockBytes];
        BuildOptionChangeBlock(serial_, hasModel_ ? model_ : nullptr, block);
        std::memcpy(mpInfo_.data() + mpinfo::kOptSerial.offset, serial_, kSerialBytes);
        if (hasModel_) std::memcpy(mpInfo_.data() + mpinfo::kOptModelName.offset, model_, kModelBytes);
        if (device_->VendorLsChange(block, optionchange::kBlockBytes) != 0) {
            Fail("LS Change Command Fail!");
            return false;
        }
    }
    return true;
}

bool SerialChange::Run() {
    // 1. The port's values; the run's report carries the new serial number.
    SerialChangeEntry entry{};
    if (c_.PortIndex < uint32_t(kSerialChangePositions)) entry = t_.Snapshot().serialChange[c_.PortIndex];
    std::memcpy(serial_, entry.SerialNumber, kSerialBytes);
    std::memcpy(model_, entry.ModelName, kModelBytes);
    hasModel_ = model_[0] != 0;
    default_ = std::memcmp(serial_, "DEFAULT", 7) == 0;
    std::memset(c_.SerialNumber, 0, sizeof c_.SerialNumber);
    std::memcpy(c_.SerialNumber, serial_, kSerialBytes);
    device_ = c_.MapEntry ? c_.MapEntry->Device : nullptr;
    if (!device_) {
        Fail("Target disk miss!");
    } else if (serial_[0] == 0) {
        // No value for this port: the drive's serial number is not wiped.
        Fail("No serial number for this port in Setting.set!");
    }

    // 2. The drive's state.
    if (ok_ && !DriveState()) ok_ = false;

    // 3. ROM mode.
    if (ok_) {
        Blue(t_, 20, "Force ROM");
        device_->VendorResetDrive(true);
        plat::clock().Sleep(500);
        if (ReadRunMode(*device_) != runmode::kRom) Fail("Reset to ROM mode fail!");
    }
    // 4. Work buffers.
    if (ok_) {
        Blue(t_, 25, "Memory Initial");
        if (!t_.AllocWorkBuffers()) Fail("Memory Initial fail");
    }
    // 5. The MPISP loader.
    if (ok_) {
        Blue(t_, 30, "Download MPISP");
        const uint32_t length = std::min<uint32_t>(c_.MpispImageLength, portbuf::kMpisp);
        if (!WriteBufferInChunks(t_, t_.Slots().MpispImage, length)) Fail("Download MPISP fail");
        if (ReadRunMode(*device_) != runmode::kMpisp) Fail("Set MPISP mode fail");
    }
    // 6. The MP information.
    if (ok_) {
        Blue(t_, 50, "Update MPinfo");
        if (default_) {
            t_.FlowFailText = QStringLiteral("sn is default, no change anything");
        } else {
            std::memcpy(mpInfo_.data() + mpinfo::kSerial.offset, serial_, kSerialBytes);
            if (hasModel_) std::memcpy(mpInfo_.data() + mpinfo::kModelName.offset, model_, kModelBytes);
            Blue(t_, 60, "Write MPinfo");
            if (!WriteMpInfoPages(t_, *device_, driveInfo_.data(), mpInfo_.data())) {
                plat::clock().Sleep(100);
                if (!WriteMpInfoPages(t_, *device_, driveInfo_.data(), mpInfo_.data())) Fail("!!write mpinfo fail!!");
            }
        }
    }
    // 7. Back to the ISP firmware.
    if (ok_) {
        Blue(t_, 90, "Reset drive", 50);
        device_->VendorResetDrive(false);
        plat::clock().Sleep(3000);
        if (ReadRunMode(*device_) != runmode::kIsp) Fail("Back to ISP mode fail!");
    }
    // 8. What the drive reports now.
    if (ok_) ShowIdentity();
    End();
    return ok_;
}

void SerialChange::ShowIdentity() {
    std::vector<uint8_t> id(kIdentifyBytes, 0);
    device_->NvmeIdentify(id.data(), 0, true);
    const int shownPort = c_.SlotsPerBoard == 12 ? int(c_.PortIndex) + 1 : int(c_.PortIndex);
    char label[160];
    std::snprintf(label, sizeof label, "[Port%d]FW Rev:%.8s\rMN:%.40s\rSN:%.20s", shownPort,
                  reinterpret_cast<const char*>(id.data() + offsetof(struct nvme_id_ctrl, fr)),
                  reinterpret_cast<const char*>(id.data() + offsetof(struct nvme_id_ctrl, mn)),
                  reinterpret_cast<const char*>(id.data() + offsetof(struct nvme_id_ctrl, sn)));
    t_.ShowDeviceLabel(QString::fromLatin1(label));
}

void SerialChange::End() {
    if (ok_ && t_.FlowFailText.isEmpty()) {
        char text[128];
        std::snprintf(text, sizeof text, "SN=%.20s,ModelName=%.40s, set accomplished", serial_, model_);
        t_.UpdateProgress(100, QString::fromLatin1(text), 2000, colour::kGreen);
    } else {
        t_.UpdateProgress(100, t_.FlowFailText, 2000, ok_ ? colour::kGreen : colour::kRed);
    }
    // A pass is recorded as the library flow records it ("Pass" in the report
    // line, passed in the result record).
    if (ok_) c_.Report.Result = reportstatus::kPass;
    c_.Report.EndTime = LocalSystemTime();
    t_.FreeWorkBuffers();
}

}  // namespace

void BuildOptionChangeBlock(const char* serial20, const char* model40, uint8_t out[1024]) {
    using namespace optionchange;
    std::memset(out, 0, kBlockBytes);
    out[kFlags] = kChangeSerial;
    std::memcpy(out + kSerial, serial20, kSerialBytes);
    if (model40 && model40[0]) {
        out[kFlags] |= kChangeModel;
        std::memcpy(out + kModel, model40, kModelBytes);
    }
    Sha256Digest(out, kBlockBytes, out + kDigest);
}

bool WriteMpInfoPages(InitZelDiskThread& t, QV5520RN& device, const uint8_t* di, const uint8_t* mpInfo) {
    const uint32_t sectors = di[driveinfo::kSectorsPerPage];
    const uint32_t pages = plat::LoadLe16(di + driveinfo::kPagesWritten);
    RdtAddress a;
    if (sectors < kMinSectorsPerPage || pages == 0 || !SplitRdtAddress(di[driveinfo::kMpInfoCopy], di, &a) ||
        a.plane * 32 + 16 >= kSector)
        return false;
    const uint32_t dataBytes = sectors * kSector;
    std::vector<uint8_t> page(size_t(dataBytes) + kSector, 0);
    std::memcpy(page.data(), mpInfo, mpinfo::kImageBytes);
    page[dataBytes + a.plane * 32] = kSpareMark;
    page[dataBytes + a.plane * 32 + 16] = kSpareMark;

    if (device.VendorErasePhysicalBlock(uint16_t(a.block), uint8_t(a.ch), 0, kEraseExtraCode) != 0) return false;
    FlashPageAddress at;
    at.block = a.block;
    at.a = uint8_t(a.plane);
    at.c = uint8_t(a.ch);
    at.d = uint8_t(a.ce);
    at.e = uint8_t(a.die);
    const uint32_t step = std::max<uint32_t>(1, (pages + kProgressTimes - 1) / kProgressTimes);
    uint32_t percent = 61;
    for (uint32_t p = 0; p < pages; ++p) {
        at.page = p;
        if (!device.VendorWritePhysicalPage(page.data(), uint32_t(page.size()), at, kWriteModeCode)) return false;
        if ((p + 1) % step == 0) Blue(t, percent++, "Write MpInfo", 60);
    }
    return true;
}

bool RunSerialChangeFlow(InitZelDiskThread& t) {
    SerialChange flow(t);
    return flow.Run();
}
