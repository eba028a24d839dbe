/*
 * Holds the barcode tables and burn-in copies for the whole process and resets them. The result
 * blocks are one allocation made on demand, and its pointer is read or changed only under the
 * mutex. A block pointer handed out is used after that lock is released, so it holds only until
 * the blocks are freed.
 */
#include "production/run_state.h"
#include "production/port_map.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "config/config_list.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/msg_box.h"

uint8_t BarcodeAccepted = 0;

char BarcodeSNTable[kPortCount][21] = {};
char BarcodePPIDTable[kPortCount][33] = {};
char BarcodePSIDTable[kPortCount][33] = {};
RdtReadInfo RdtReadInfoCopies[kPortCount] = {};

namespace {
std::mutex g_rdtCopiesMutex;
std::unique_ptr<uint8_t[]> g_rdtCopies;

template <size_t N>
void FillSpaces(char (&tables)[kPortCount][N]) {
    for (auto& t : tables) {
        // A 21-byte row gets 20 spaces, then the NUL.
        std::memset(t, ' ', N - 1);
        t[N - 1] = '\0';
    }
}
}  // namespace

bool EnsureRdtResultCopies() {
    {
        // This scope ends before the error box, so the mutex is not held while it shows.
        std::lock_guard lock(g_rdtCopiesMutex);
        if (g_rdtCopies) return true;
        g_rdtCopies.reset(new (std::nothrow) uint8_t[kRdtBlockSize * kPortCount]());
        if (g_rdtCopies) return true;
    }
    ShowError("RDT Result Memory Init Fail");
    return false;
}

bool RdtResultCopiesAllocated() {
    std::lock_guard lock(g_rdtCopiesMutex);
    return g_rdtCopies != nullptr;
}

uint8_t* RdtResultCopy(int port) {
    if (port < 0 || port >= kPortCount) return nullptr;
    // Comes before the lock because it takes the same non-recursive mutex.
    if (!EnsureRdtResultCopies()) return nullptr;
    std::lock_guard lock(g_rdtCopiesMutex);
    return g_rdtCopies.get() + size_t(port) * kRdtBlockSize;
}

void FreeRdtResultCopies() {
    std::lock_guard lock(g_rdtCopiesMutex);
    g_rdtCopies.reset();
}

void ResetRunState() {
    OneSlotTesterPresent = false;
    TestProcedure.clear();
    BarcodeAccepted = 0;
    FillSpaces(BarcodeSNTable);
    FillSpaces(BarcodePPIDTable);
    FillSpaces(BarcodePSIDTable);
    // Existing blocks are zeroed in place; new ones are allocated already zeroed, after this lock
    // is released.
    if (SystemIni.ReadRDTThenPowerOff) {
        std::lock_guard lock(g_rdtCopiesMutex);
        if (g_rdtCopies) std::memset(g_rdtCopies.get(), 0, kRdtBlockSize * kPortCount);
    }
    if (SystemIni.ReadRDTThenPowerOff) EnsureRdtResultCopies();
    std::memset(RdtReadInfoCopies, 0, sizeof RdtReadInfoCopies);
    UsbBridgeMode = false;
    AutoStartFlag = 0;
}
