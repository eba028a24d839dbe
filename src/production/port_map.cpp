/*
 * Finds the station's drives, binds them to the port objects and assigns them to port numbers.
 * BuildPortMap drives the sequence: it clears the map, attaches the drives, then picks one mapping
 * rule from the tester found. Attaching has to come first, because it can turn on UsbBridgeMode,
 * which takes part in that choice. The mapping rules fill PortMap and gather a mask bit by bit,
 * publishing it at the end. The fixed USB port file is written from an automatic map and read back
 * by later scans, and the library's device texts are matched against the map's identifier texts.
 */
#include "production/port_map.h"

#include "config/config_list.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/aspi_lib.h"
#include "hardware/bridge_driver.h"
#include "hardware/pretest_library.h"
#include "hardware/tester_boards.h"
#include "hardware/text_helpers.h"
#include "platform/files.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <utility>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kFixSection = "INITIAL";

// Sizes of the tables that keep the identifiers seen in one attach pass.
constexpr int kUsbIdTextTable = 24;
constexpr int kIdWordTable = 32;

// Only the upper half decides: 80A60402 is accepted for its 80A6, whatever the lower half holds.
bool IsUsbTesterWord(uint32_t word) {
    const uint32_t top = word >> 16;
    return top == 0x80A5 || top == 0x80A6 || top == 0x80A7;
}

QString Hex8(uint32_t v) { return QString::asprintf("%08X", v); }
QString Hex6(uint32_t v) { return QString::asprintf("%06X", v & 0xFFFFFF); }
QString FixKey(int k) { return QStringLiteral("PORTINDEX%1").arg(k); }

// Always pads to eight digits, so the 24-bit identifier A50401 becomes "00A50401". Hex6 gives the
// unpadded form used in the fixed port file, and the two must not be mixed in comparisons.
void SetIdText(PortMapEntry& e, uint32_t id) { std::snprintf(e.PortIdText, sizeof e.PortIdText, "%08X", id); }

// True only for a name of exactly "C:" in either case. The buffer starts zeroed, so a call that
// writes nothing counts as no match.
bool IsSystemDrive(QV5520RN& d) {
    char name[NVMeSsdHba::kDeviceNameLength] = {};
    d.GetAttachedDeviceName(name, sizeof name);
    return (name[0] == 'C' || name[0] == 'c') && name[1] == ':' && name[2] == 0;
}

}  // namespace

// CurrentPortMask is set only while it is zero, so the first port to join becomes the current one.
// Starting from zero, ports 2 and 5 joining in turn leave the current mask at 0x4 while the
// gathered mask grows to 0x24.
void StationPorts::JoinMask(uint32_t& mask, int p) {
    mask |= 1u << p;
    if (CurrentPortMask.load() == 0) CurrentPortMask = mask;
}

// After a scan every port found is also selected; a narrower selection made earlier is replaced.
void StationPorts::PublishMask(uint32_t mask) {
    SelectedPortMask = mask;
    FoundPortMask = mask;
}

QString FixUsbPortFilePath() { return plat::ExecutableFolder() + QStringLiteral("dosdevices/c:/FixUsbPort.set"); }

// The order differs by board size, so the same board slot can lead to different switch ports: slot
// 2 gives 7 on a four-slot board and 2 on an eight-slot one. Boards with more than eight slots use
// the slot number itself, up to the port count.
int SlotTableEntry(int slotsPerBoard, int boardSlot) {
    static constexpr int k4[4] = {2, 3, 7, 6};
    static constexpr int k8[8] = {0, 1, 2, 3, 7, 6, 5, 4};
    if (slotsPerBoard <= 0 || boardSlot < 0 || boardSlot >= slotsPerBoard) return -1;
    if (slotsPerBoard <= 4) return k4[boardSlot];
    if (slotsPerBoard <= 8) return k8[boardSlot];
    return boardSlot < kPortCount ? boardSlot : -1;
}

// Prefers the tester's own port word and falls back to the port location when the read fails or
// the word is not a tester's. Mapping and duplicate checks both compare this value, so they must
// all obtain it here.
uint32_t GetDevicePortId(QV5520RN& device) {
    uint32_t word = 0;
    if (device.ReadUsbTesterPortNumber(&word) && IsUsbTesterWord(word)) return word;
    return device.ReadPortLocation();
}

int StationPorts::AttachPortDevices() {
    // The port objects let go of their drives before the enumerator closes and rebuilds the device
    // list they were attached from.
    for (auto& d : PortDevices) d.DetachDevice();
    DeviceEnumerator.CloseAllStorageDevices();
    if (SystemIni.UseInboxDriver)
        DeviceEnumerator.EnumerateDevices(probe::kInbox, 15);
    else
        DeviceEnumerator.EnumerateDevices(probe::kMiniport | probe::kBridgeTester, 10);

    QString seenTexts[kUsbIdTextTable];
    uint32_t seenWords[kIdWordTable] = {};
    bool seenWordSet[kIdWordTable] = {};
    int attached = 0;
    const int listed = std::min(DeviceEnumerator.GetStorageDeviceCount(), AspiLib::kSlotCount);
    for (int i = 0; i < listed && attached < kPortDeviceCount; ++i) {
        // The index moves on only when a drive is kept, so a rejected drive's port object is used
        // again for the next one and the attached objects stay contiguous from 0.
        QV5520RN& port = PortDevices[attached];
        if (!port.Attach(DeviceEnumerator.GetStorageDevice(i))) continue;
        if (IsSystemDrive(port)) {
            port.DetachDevice();
            continue;
        }
        // Has to come before the duplicate check, which chooses its table by this mode.
        if (port.GetStorageDeviceFlags() & devflag::kUsbBridgeTester) UsbBridgeMode = true;
        const uint32_t id = GetDevicePortId(port);
        bool duplicate = false;
        if (UsbBridgeMode) {
            const QString text = Hex8(id);
            for (int k = 0; k < kUsbIdTextTable && i > 0; ++k)
                if (!seenTexts[k].isEmpty() && seenTexts[k] == text) duplicate = true;
            // The tables are indexed by list position, not by port, so skipped drives leave gaps.
            // A drive listed beyond the table is still compared with the earlier ones but is not
            // remembered itself.
            if (!duplicate && i < kUsbIdTextTable) seenTexts[i] = text;
        } else {
            for (int k = 0; k < kIdWordTable && i > 0; ++k)
                if (seenWordSet[k] && seenWords[k] == id) duplicate = true;
            if (!duplicate && i < kIdWordTable) {
                seenWords[i] = id;
                seenWordSet[i] = true;
            }
        }
        if (duplicate) {  // a second path to a drive already given a port
            port.DetachDevice();
            continue;
        }
        port.SetCommandTimeout(10);
        ++attached;
    }
    return attached;
}

void StationPorts::MapPortsByDiscoveryOrder(int attached) {
    // Clearing the current mask lets JoinMask make the first attached port the current one.
    SelectedPortMask = 0;
    CurrentPortMask = 0;
    uint32_t mask = 0;
    for (int p = 0; p < attached && p < kPortCount; ++p) {
        PortMapEntry& e = PortMap[p];
        // 0xFF marks a port without a place on a tester board.
        e.BoardPosition = 0xFF;
        e.TesterSlot = 0xFF;
        QV5520RN& d = PortDevices[p];
        if (d.IsDeviceAttached()) {
            e.PortId = GetDevicePortId(d);
            e.Device = &d;
            e.DriveNumber = uint32_t(d.GetStorageDeviceNumber());
            JoinMask(mask, p);
        } else {
            e.PortId = 0;
            e.Device = nullptr;
        }
    }
    PublishMask(mask);
}

void StationPorts::MapPortsByTesterSlot() {
    // The slot count of board 0 is applied to every board when port numbers are split below.
    const int s = GetSlotsPerBoard(0);
    SelectedPortMask = 0;
    CurrentPortMask = 0;
    uint32_t mask = 0;
    if (s > 0) {  // a board that reports no slots leaves every port unmapped
        // Identifiers are read once per device here, rather than again for each port in the loops
        // below.
        uint32_t ids[kPortDeviceCount] = {};
        for (int d = 0; d < kPortDeviceCount; ++d)
            if (PortDevices[d].IsDeviceAttached()) ids[d] = GetDevicePortId(PortDevices[d]);
        for (int p = 0; p < kPortCount; ++p) {
            PortMapEntry& e = PortMap[p];
            // The port number splits into board and slot: with four slots per board, port 6 is
            // slot 2 of board 1, whose table entry is 7.
            const int slot = SlotTableEntry(s, p % s);
            e.BoardPosition = uint8_t(p % s);
            // An entry of -1 is stored as 0xFF, and the port then gets identifier 0 and stays
            // unmapped.
            e.TesterSlot = uint8_t(slot);
            e.PortId = slot < 0 ? 0 : BridgeInfo.PortLocation(p / s, slot);
            if (e.PortId == 0) continue;  // no switch port there: nothing can match
            for (int d = 0; d < kPortDeviceCount; ++d) {
                if (!PortDevices[d].IsDeviceAttached() || ids[d] != e.PortId) continue;
                e.Device = &PortDevices[d];
                e.DriveNumber = uint32_t(PortDevices[d].GetStorageDeviceNumber());
                JoinMask(mask, p);
                break;
            }
        }
    }
    PublishMask(mask);
}

// Expects identifiers in ascending order, so that ports of one tester stand together. For tester
// words, bits 16 to 23 are the group, bits 8 to 15 the number of positions the group takes, and
// the low byte the port counted from 1. For example 80A50401, 80A50403 and 80A60402 get positions
// 0, 2 and 5: the change of group moves the base from 0 to 4, and 4 + 2 - 1 is 5. Empty tester
// ports therefore keep their position.
void PlaceUsbPortIds(const uint32_t* ids, int count, int* positions) {
    int base = 0;
    uint32_t group = count > 0 ? (ids[0] >> 16) & 0xFF : 0;
    bool lastWasTester = false;
    for (int i = 0; i < count; ++i) {
        const uint32_t id = ids[i];
        const int previousPorts = i > 0 ? int((ids[i - 1] >> 8) & 0xFF) : 0;
        int position;
        // Tests the top two bits for binary 10, which the tester words have; other identifiers are
        // treated as plain locations.
        if ((id >> 30) == 2) {
            const uint32_t g = (id >> 16) & 0xFF;
            if (g != group) {
                base += previousPorts;
                group = g;
            }
            position = base + int(id & 0xFF) - 1;
            lastWasTester = true;
        } else {
            // The first plain location after a tester group skips all of that group's positions,
            // used or not.
            if (lastWasTester) {
                base += previousPorts;
                lastWasTester = false;
            }
            // Plain locations carry no port number here, so they simply take the next position in
            // sorted order.
            position = base++;
        }
        positions[i] = position >= 0 && position < kPortCount ? position : -1;  // outside 0..11: refused
    }
}

void StationPorts::MapUsbPortsAuto() {
    uint32_t id[kPortDeviceCount] = {};
    QV5520RN* dev[kPortDeviceCount] = {};
    for (int d = 0; d < kPortDeviceCount; ++d)
        if (PortDevices[d].IsDeviceAttached()) {
            id[d] = GetDevicePortId(PortDevices[d]);
            dev[d] = &PortDevices[d];
        }
    uint32_t placedId[kPortCount] = {};
    QV5520RN* placedDev[kPortCount] = {};
    // Nothing is placed when the first port object has no identifier; the loop below then empties
    // every entry.
    if (id[0] != 0) {
        for (int i = 0; i < kPortDeviceCount; ++i)
            for (int j = i + 1; j < kPortDeviceCount; ++j)
                if (id[i] && id[j] && id[i] > id[j]) {
                    // Identifier and device are swapped together to keep the pairs intact. Zero
                    // identifiers are never moved, so gaps can remain after sorting.
                    std::swap(id[i], id[j]);
                    std::swap(dev[i], dev[j]);
                }
        uint32_t ids[kPortDeviceCount];
        QV5520RN* devs[kPortDeviceCount];
        int count = 0;
        for (int i = 0; i < kPortDeviceCount; ++i)
            if (dev[i]) {
                // The gaps are closed because PlaceUsbPortIds looks at the neighbour before each
                // identifier.
                ids[count] = id[i];
                devs[count++] = dev[i];
            }
        int positions[kPortDeviceCount];
        PlaceUsbPortIds(ids, count, positions);
        for (int i = 0; i < count; ++i)
            if (positions[i] >= 0) {
                placedId[positions[i]] = ids[i];
                placedDev[positions[i]] = devs[i];
            }
    }
    uint32_t mask = 0;
    for (int p = 0; p < kPortCount; ++p) {
        PortMapEntry& e = PortMap[p];
        e.Device = placedDev[p];
        SetIdText(e, placedId[p]);
        if (!e.Device) continue;
        e.PortId = placedId[p];
        e.DriveNumber = uint32_t(e.Device->GetStorageDeviceNumber());
        // The identifier is read again, and the port joins the mask only if it is unchanged. A
        // port that fails this keeps its device in the map but is not selected.
        if (GetDevicePortId(*e.Device) == placedId[p]) JoinMask(mask, p);
    }
    PublishMask(mask);
}

void StationPorts::MapUsbPortsFixed() {
    plat::IniFile file(FixUsbPortFilePath());
    QString recorded[kPortCount];
    // All keys are read up front; a missing key gives an empty text, which no six-digit identifier
    // equals.
    for (int k = 0; k < kPortCount; ++k) recorded[k] = file.ReadString(kFixSection, FixKey(k), QString());
    uint32_t mask = 0;
    for (int d = 0; d < kPortDeviceCount; ++d) {
        QV5520RN& dev = PortDevices[d];
        if (!dev.IsDeviceAttached()) continue;
        // The file holds only the low 24 bits, so the device's identifier is cut the same way:
        // 80A50401 is looked up as "A50401". The entry keeps the cut value too, both as number and
        // as text.
        const uint32_t id = GetDevicePortId(dev) & 0xFFFFFF;
        const QString text = Hex6(id);
        for (int k = 0; k < kPortCount; ++k) {
            if (recorded[k] != text) continue;
            PortMapEntry& e = PortMap[k];
            SetIdText(e, id);
            e.PortId = id;
            e.DriveNumber = uint32_t(dev.GetStorageDeviceNumber());
            e.Device = &dev;
            JoinMask(mask, k);
            break;
        }
    }
    PublishMask(mask);
}

// Later tests override earlier ones: a one-slot tester is named even in USB bridge mode, while a
// bridge board wins over both.
QString StationPorts::TesterTypeText() const {
    if (IsBridgePresent()) return QStringLiteral("ZEL Tester");
    QString t = QStringLiteral("On Board");
    if (UsbBridgeMode) t = QStringLiteral("USB Bridge");
    if (OneSlotTesterPresent) t = QStringLiteral("1 Slot Tester");
    return t;
}

int StationPorts::BuildPortMap(PortMapView* view) {
    for (auto& e : PortMap) e = PortMapEntry{};
    const int n = AttachPortDevices();
    // With no drive the masks are cleared here, since no mapping rule runs to publish them, and
    // the view is not called.
    if (n < 1) {
        SelectedPortMask = 0;
        CurrentPortMask = 0;
        FoundPortMask = 0;
        return 0;
    }
    if (IsBridgePresent())
        MapPortsByTesterSlot();
    else if (UsbBridgeMode) {
        // While the fixed file is being written it is ignored, so that the new entries come from
        // the automatic order and not from the old file.
        if (plat::FileExists(FixUsbPortFilePath()) && !FixedPortWritingActive)
            MapUsbPortsFixed();
        else
            MapUsbPortsAuto();
    } else {
        MapPortsByDiscoveryOrder(n);
    }
    if (view) {
        view->ShowTesterType(QString());
        view->ShowTesterType(TesterTypeText());
    }
    return n;
}

int StationPorts::CountPortsWithDevice() const {
    int n = 0;
    for (const auto& e : PortMap)
        if (e.Device && e.Device->IsDeviceAttached()) ++n;
    return n;
}

bool StationPorts::WriteFixedUsbPortFile(PortMapView* view) {
    // The flag covers only the rebuild; it is cleared before the file is touched.
    FixedPortWritingActive = true;
    BuildPortMap(view);
    FixedPortWritingActive = false;
    const int n = CountBits(FoundPortMask.load(), true);
    const QString path = FixUsbPortFilePath();
    // An existing file is kept with its entries; opening for writing here only creates an empty
    // one, with its folder.
    if (!plat::FileExists(path)) {
        const QString native = plat::NativePath(path);
        QDir().mkpath(QFileInfo(native).absolutePath());
        QFile f(native);
        if (!f.open(QIODevice::WriteOnly)) return false;
    }
    plat::IniFile file(path);
    for (int d = 0; d < n && d < kPortDeviceCount; ++d) {
        QV5520RN& dev = PortDevices[d];
        if (!dev.IsDeviceAttached()) continue;
        const uint32_t id = GetDevicePortId(dev) & 0xFFFFFF;
        for (int k = 0; k < kPortCount; ++k) {
            const QString value = file.ReadString(kFixSection, FixKey(k), QString());
            // The first free key takes the identifier, and the search stops early if a key already
            // holds it. With PORTINDEX0 taken by another port, a new one goes to PORTINDEX1; once
            // all keys are taken, nothing is added and the result is still true.
            if (value.isEmpty()) {
                if (!file.WriteString(kFixSection, FixKey(k), Hex6(id))) return false;
                break;
            }
            if (ParseHexText(value, 8) == id) break;
        }
    }
    return true;
}

// ---------------------------------------------------------------- the library's devices

int StationPorts::CollectLibraryDevicePortTexts(int n) {
    std::memset(LibraryDevicePortTexts, 0, sizeof LibraryDevicePortTexts);
    const auto ioctl = PretestLibraryApi.NVMePassThruVendorIOCTL;
    // Without the library's entry point there is nothing to ask, and all texts stay empty.
    if (!ioctl) return 0;
    const bool fixedMap = plat::FileExists(FixUsbPortFilePath()) && !FixedPortWritingActive;
    for (int i = 0; i < n; ++i) {
        uint8_t answer[4] = {};
        if (ioctl(uint32_t(i), answer, 4, kLibraryPortIdControlCode) != 0) return 0;
        // The answer is read low byte first: 01 04 A5 80 becomes 80A50401.
        uint32_t word = uint32_t(answer[0]) | uint32_t(answer[1]) << 8 | uint32_t(answer[2]) << 16 |
                        uint32_t(answer[3]) << 24;
        // The fixed map keeps 24-bit identifiers, so this must be cut likewise for the texts to
        // match: both sides then read "00A50401".
        if (fixedMap) word &= 0xFFFFFFu;
        char text[kLibraryDevicePortTextBytes] = {};
        std::snprintf(text, sizeof text, "%08X", word);
        // Devices beyond the table are still queried, so a failure there also returns 0, but their
        // texts are not stored.
        if (i >= kLibraryDevicePortTextCount) continue;
        bool seen = false;
        for (int k = 0; k < i && !seen; ++k)
            seen = std::strncmp(LibraryDevicePortTexts[k], text, kLibraryDevicePortTextBytes) == 0;
        if (!seen) std::memcpy(LibraryDevicePortTexts[i], text, sizeof text);
    }
    return 1;
}

int StationPorts::LibraryDeviceIndexOfText(const char* portIdText) const {
    // An empty text must be refused here, because it would match the entry left empty for a
    // duplicate or unread device.
    if (!portIdText || !portIdText[0]) return -1;
    for (int i = 0; i < kLibraryDevicePortTextCount; ++i)
        if (std::strncmp(LibraryDevicePortTexts[i], portIdText, kLibraryDevicePortTextBytes) == 0) return i;
    return -1;
}

void ResetRunState() {
    TestProcedure.clear();
    AutoStartFlag = 0;
}
