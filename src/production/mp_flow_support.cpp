#include "production/mp_flow_support.h"

#include <QString>
#include <array>
#include <cstring>

#include "hardware/mp_info_image.h"
#include "production/port_worker.h"

namespace mpflow {

void Trace(InitZelDiskThread& t, const char* text) {
    t.WriteTraceLog(QString::fromLatin1(t.TraceLogPath), QString::fromLatin1(text));
}

void Dump(InitZelDiskThread& t, const char* name, const void* data, size_t length, bool pass) {
    const PortContext& c = *t.Context;
    const QString serial =
        QString::fromLatin1(c.SerialNumber, int(strnlen(c.SerialNumber, sizeof c.SerialNumber)));
    SaveDebugDump(t.Inputs().dumpFolder, QString::fromLatin1(name), data, length, int(c.PortIndex), serial, pass);
}

void DumpMpInfo(InitZelDiskThread& t, const char* name, const uint8_t* image8192, bool pass) {
    MPInfoImage copy;
    std::memcpy(copy.data(), image8192, mpinfo::kImageBytes);
    for (const mpinfo::Field& f : {mpinfo::kPsidMask, mpinfo::kMaskedPsid, mpinfo::kMsid}) copy.Fill(f, 0);
    Dump(t, name, copy.data(), mpinfo::kImageBytes, pass);
}

bool LibraryFail(InitZelDiskThread& t, uint8_t error, uint8_t sub) {
    PortContext& c = *t.Context;
    c.ErrorCode = error;
    c.SubCode = sub;
    t.CopyLibraryStatus();
    t.CheckAbort();
    return false;
}

QV5520RN* Device(InitZelDiskThread& t) {
    const PortContext& c = *t.Context;
    return c.MapEntry ? c.MapEntry->Device : nullptr;
}

}  // namespace mpflow
