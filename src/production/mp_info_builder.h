#pragma once
// The per-port MP-information builder of the run start: the port's identity
// (serial number by the configuration's rule or the barcode entry, PSID, MSID,
// PPID, firmware revision) and the port's own MP-information image made from
// the exported template. A pure function over the records, the request and
// byte buffers; the template file is read by mp_info_template.h.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/mp_info_image.h"

// The identity texts of a port as its worker programs them. Each is
// NUL-terminated within its width; the builder writes the used part.
struct PortIdentity {
    char SerialNumber[64]{};      // 20 used
    char Psid[64]{};              // 32 used
    char Msid[64]{};              // 32 used
    char Ppid[64]{};              // 32 used
    char FwRevisionIn[9]{};       // the 8-character revision to program
    char FwRevision[17]{};        // the revision of the port's ISP image
    char MinProgSpeedText[4]{};
};

// What the run start hands the builder for one port.
struct PortMpInfoRequest {
    int portIndex = 0;                  // 0..11
    // The barcode entry of the run: the rows of this port.
    bool barcodeAccepted = false;
    QByteArray barcodeSerial;           // row of BarcodeSNTable (21 bytes)
    QByteArray barcodePsid;             // row of BarcodePSIDTable (33 bytes)
    QByteArray barcodePpid;             // row of BarcodePPIDTable (33 bytes)
    // Texts of the parameter page.
    QString snStart;                    // EDT_SNStart; advanced here for the next port (rule 0)
    QString snMask;                     // EDT_SNMask
    QString psidText;                   // EDT_PsidSet
    QString msidText;                   // EDT_MsidSet
    QString fwRevisionText;             // Edit_FWRevision
    QString deviceLabel;                // caption of the port's LB_Device<n>
    // The run's combined ISP image (core 1, then core 0) as a port's slot of
    // ispCapacity bytes holds it, and the loaded core-1 length. Only read.
    const uint8_t* ispImage = nullptr;
    size_t ispCapacity = 0;
    size_t ispLength = SIZE_MAX;        // bytes of ispImage that hold the image; zero after them
    int32_t ispCore1Length = 0;
    // Lengths of the ISP cores loaded for this run (the cores in ispImage):
    // they place the option table in the ISP image.
    int32_t ispCore0FileLength = 0;
    int32_t ispCore1FileLength = 0;
    // The port's run writes the identity to its drive (the MP flows): an empty
    // serial number refuses the port instead of being programmed.
    bool programsIdentity = true;
    // Out: the port's option table as it goes into core 0 of the port's ISP
    // image (optionTable at byte optionTableAt); optionTableAt -1: none.
    int64_t optionTableAt = -1;
    uint8_t optionTable[4096] = {};
};

enum class PortMpInfoResult {
    Ok,
    TemplateMissing,       // no template, or not 8192 bytes
    BurnInLoopTooLarge,    // SLC or TLC burn-in loop count above 127
    IspImageTooShort,      // the option table does not fit where the ISP image should hold it
    EmptySerial,           // the serial number came out empty (rule, start text or port label)
};

// The message the run start shows for a failed result (empty for Ok).
QString PortMpInfoResultMessage(PortMpInfoResult result);

// Builds the port's identity and image from the template. config is the
// builder's own copy (its SERIALBEGIN becomes the port's serial number).
// image receives the template and then the port's fields; identity keeps what
// the builder does not write. On a failure the fields written before it stay.
PortMpInfoResult BuildPortMpInfoImage(const MPInfoImage& templ, _TestProcedureStruct config,
                                      const __SYSTEM_INI& station, PortMpInfoRequest& request,
                                      PortIdentity& identity, MPInfoImage& image);

// The 16-byte identifier that replaces the EUI64 with the station option
// Eui64ByNvme: bytes 0-2 the OUI (IEEE), 3-7 the extension identifier (ExtID
// with ManualExtID, otherwise "010000" and characters 17 to 20 of
// SERIALBEGIN), 8-15 the vendor-specific extension identifier (VsExtID), each
// least significant byte first. Texts shorter than their part count as zeros.
void BuildEui64ByNvme(const _TestProcedureStruct& config, const __SYSTEM_INI& station, uint8_t* out16);

// The configuration's serial-number length (SNINDEX + 4) held to 0..20.
int SerialLengthOf(const _TestProcedureStruct& config);

// The serial-number placeholder or serial number of the option table's serial
// field (serial-number length characters), first match: burn-in placeholder
// with the large firmware family; serial placeholder with it; serial
// placeholder for a large core-0 image without burn-in firmware; the serial.
QByteArray OptionTableSerial(const _TestProcedureStruct& config, const __SYSTEM_INI& station,
                             int32_t ispCore0FileLength, const QByteArray& serial);
