/*
 * Turns the state of a worker's port into trace lines, dumps, failure codes and the PSID/MSID
 * block sent to the drive. DumpMpInfo blanks a private copy and hands it to Dump, which adds the
 * folder, port index and serial number. WritePsidMsid builds the block on its own stack, sends it
 * and wipes it.
 */
#include "production/mp_flow_support.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "hardware/mp_info_image.h"
#include "hardware/nvme_controllers.h"
#include "hardware/text_helpers.h"
#include "production/port_worker.h"

namespace mpflow {

void Trace(InitZelDiskThread& t, const char* text) {
    t.WriteTraceLog(QString::fromLatin1(t.TraceLogPath), QString::fromLatin1(text));
}

void Dump(InitZelDiskThread& t, const char* name, const void* data, size_t length, bool pass) {
    const PortContext& c = *t.Context;
    t.SaveDump(t.Inputs().dumpFolder, QString::fromLatin1(name), data, length, int(c.PortIndex), FieldText(c.SerialNumber), pass);
}

void DumpMpInfo(InitZelDiskThread& t, const char* name, const uint8_t* image8192, bool pass) {
    MPInfoImage copy;
    std::memcpy(copy.data(), image8192, mpinfo::kImageBytes);
    // The mask is blanked together with the masked PSID because XOR of the two gives the PSID
    // back. The blanking works on the copy, so the caller's image keeps its real fields.
    for (const mpinfo::Field& f : {mpinfo::kPsidMask, mpinfo::kMaskedPsid, mpinfo::kMsid}) copy.Fill(f, 0);
    Dump(t, name, copy.data(), mpinfo::kImageBytes, pass);
}

bool LibraryFail(InitZelDiskThread& t, uint8_t error, uint8_t sub) {
    PortContext& c = *t.Context;
    c.ErrorCode = error;
    c.SubCode = sub;
    t.CopyLibraryStatus();
    // Runs last, so that on an abort the time-out codes replace the ones set above.
    t.CheckAbort();
    return false;
}

QV5520RN* Device(InitZelDiskThread& t) {
    const PortContext& c = *t.Context;
    return c.MapEntry ? c.MapEntry->Device : nullptr;
}

uint8_t ReadRunMode(QV5520RN& device) {
    std::vector<uint8_t> id(flashid::kReadBytes, 0);
    // A failed read must not fall through: the zero-filled buffer would otherwise be taken for a
    // real run mode.
    if (device.VendorReadFlashId(id.data(), flashid::kReadBytes, 0) != 0) return runmode::kUnknown;
    return id[flashid::kRunMode];
}

void WipeSecret(void* p, size_t n) {
    volatile uint8_t* v = static_cast<uint8_t*>(p);
    while (n--) *v++ = 0;
}

void BuildPsidMsidBlock(uint8_t (&block)[psidblock::kBlockBytes], const char* psid, const QString& msid) {
    std::memset(block, 0, sizeof block);
    // Copies a fixed count without looking for a NUL, so psid must point to at least kPsidBytes
    // readable bytes.
    std::memcpy(block + psidblock::kPsid, psid, psidblock::kPsidBytes);
    QByteArray text = msid.toLatin1();
    const size_t length = std::min<size_t>(size_t(text.size()), psidblock::kMsidBytes);
    std::memcpy(block + psidblock::kMsid, text.constData(), length);
    WipeSecret(text.data(), size_t(text.size()));
}

int WritePsidMsid(QV5520RN* device, const char* psid, const QString& msid) {
    uint8_t block[psidblock::kBlockBytes];
    BuildPsidMsidBlock(block, psid, msid);
    // Without a controller the result is -1, but control still reaches the wipe below.
    const int written = device ? device->VendorWritePsid(block, psidblock::kBlockBytes) : -1;
    WipeSecret(block, sizeof block);
    return written;
}

}  // namespace mpflow
