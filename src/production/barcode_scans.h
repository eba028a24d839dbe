#pragma once
// The barcode dialog's scans of a lot: owned by the run controller
// (RunController::Barcodes()), filled by the window's barcode dialog, read by
// the run start (its inputs and each port's card parameters). No worker reads
// them: the run start copies what a worker needs into the run's inputs.
#include <cstdint>
#include <cstring>

#include "production/port_map_entry.h"

struct BarcodeScans {
    BarcodeScans() { Clear(); }

    // The barcode dialog accepted this lot's scans.
    uint8_t BarcodeAccepted = 0;
    // Texts scanned per port (NUL-terminated, space-filled until scanned).
    char BarcodeSNTable[kPortCount][21];
    char BarcodePPIDTable[kPortCount][33];
    char BarcodePSIDTable[kPortCount][33];

    // Not accepted, every text spaces.
    void Clear() {
        BarcodeAccepted = 0;
        FillSpaces(BarcodeSNTable);
        FillSpaces(BarcodePPIDTable);
        FillSpaces(BarcodePSIDTable);
    }

private:
    template <size_t N>
    static void FillSpaces(char (&tables)[kPortCount][N]) {
        for (auto& t : tables) {
            std::memset(t, ' ', N - 1);
            t[N - 1] = '\0';
        }
    }
};
