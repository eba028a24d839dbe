/*
 * Decodes raw NVMe Identify Controller, Identify Namespace and SMART pages into caption and value
 * rows. For the two Identify pages a static table gives each field's place, its way of printing
 * and its bit decodes; AddFields walks the table, and the repeated power state or LBA format
 * descriptors follow in a loop. The SMART page has a simpler table without bit decodes. Offsets
 * come from the libnvme structures, but page bytes are read one at a time, so alignment and host
 * byte order do not matter. Callers must pass a whole page.
 */
#include "info/nvme_page_decoders.h"

#include "platform/byte_order.h"

#include <nvme/types.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace info {
namespace {

// The tables below take their offsets from these structures, so a library header with other sizes
// must stop the build instead of shifting the decoded bytes. The checks cover total sizes only,
// not the place of each member.
static_assert(sizeof(nvme_id_ctrl) == kIdentifyPageBytes);
static_assert(sizeof(nvme_id_ns) == kIdentifyPageBytes);
static_assert(sizeof(nvme_smart_log) == kSmartPageBytes);
static_assert(sizeof(nvme_id_psd) == 32);
static_assert(sizeof(nvme_lbaf) == 4);

// Expands to two initialisers, offset then width, and so fills two neighbouring members of a table
// row at once. Field and SmartField must keep offset directly before width for this to work.
#define MEMBER(type, m) offsetof(type, m), sizeof(type::m)

// Hex prints the full width from the highest byte down, Text stops at the first NUL, and Oui
// prints exactly three separate bytes without using the width.
enum class Shown { Hex, Text, Oui };

// One decode of bits of one byte: the bits (byte & mask) >> shift index `texts`
// (a value past the last text takes the last one); the chosen text is printed with
// the value, a null text adds no row.
struct BitDecode {
    // Counted from the start of the page, not from the start of the field that the decode belongs
    // to.
    size_t byte;
    uint8_t mask;
    uint8_t shift;
    // Must hold at least one entry, because the last index is taken as size minus one. Each text
    // is also a printf format that gets the value as its one argument, so a literal percent sign
    // has to be doubled and at most one integer conversion fits.
    std::vector<const char*> texts;
};
// The masked and shifted bit is 0 or 1 and picks the null or the text, so a clear bit adds no row.
// For bit 6 the mask is 0x40, and a byte of 0x40 gives 1.
BitDecode IfSet(size_t byte, int bit, const char* text) { return {byte, uint8_t(1u << bit), uint8_t(bit), {nullptr, text}}; }
// The clear text comes first in the list because the value 0 picks index 0; the parameters are the
// other way round. One of the two rows appears whatever the bit is.
BitDecode SetOrClear(size_t byte, int bit, const char* set, const char* clear) {
    return {byte, uint8_t(1u << bit), uint8_t(bit), {clear, set}};
}
// With a single text each value ends up at index 0, so the row is present even for 0 and the
// number shows only through the conversion in the text. An SQES byte of 0x66 with mask 0xF0 and
// shift 4 prints 0x6.
BitDecode Always(size_t byte, uint8_t mask, uint8_t shift, const char* text) { return {byte, mask, shift, {text}}; }

struct Field {
    const char* label;
    size_t offset;
    size_t width;
    Shown shown = Shown::Hex;
    std::vector<BitDecode> decodes = {};
};

void AddDecodes(InfoRows& rows, const uint8_t* page, const std::vector<BitDecode>& decodes) {
    for (const BitDecode& d : decodes) {
        const unsigned value = unsigned(page[d.byte] & d.mask) >> d.shift;
        // Clamping lets the last text stand for a whole range. With the two texts of the DPS type,
        // 0 picks the first and 3 falls back to index 1, yet the row says Type 3, since Format
        // gets the value as it was before clamping.
        const char* text = d.texts[std::min<size_t>(value, d.texts.size() - 1)];
        if (text) rows.push_back({"", Format(text, value)});
    }
}

void AddFields(InfoRows& rows, const uint8_t* page, const std::vector<Field>& fields) {
    for (const Field& f : fields) {
        std::string value;
        switch (f.shown) {
        case Shown::Hex: value = HexValue(page + f.offset, f.width); break;
        case Shown::Text: value = TextValue(page + f.offset, f.width); break;
        case Shown::Oui:
            // The field is stored lowest byte first, so the bytes are printed backwards: 0x11,
            // 0x22, 0x33 in the page become 0x33 0x22 0x11.
            value = Format("0x%.2X 0x%.2X 0x%.2X", page[f.offset + 2], page[f.offset + 1], page[f.offset]);
            break;
        }
        // The field row has to go in before its decodes, as their empty captions tie them to the
        // row above.
        rows.push_back({f.label, std::move(value)});
        AddDecodes(rows, page, f.decodes);
    }
}

// ---------------------------------------------------------------- Identify Controller
#define C(m) MEMBER(nvme_id_ctrl, m)
constexpr size_t At(size_t offset, size_t byte) { return offset + byte; }
// A decode sees one byte, so a bit above 7 of a wider field needs the byte index as well. The
// fields are little-endian: bit 9 of OAES is bit 1 of byte 1, written CB(oaes, 1), 1.
#define CB(m, byte) At(offsetof(nvme_id_ctrl, m), byte)

// Built on the first call and then kept for the life of the program. Row order is display order.
// The byte numbers in the labels are typed text with no tie to the offsets, so both need care when
// a row is added. Bits without a decode still show in the field's hex value. As a traced case, a
// FRMW byte of 0x16 gives activation without a reset (bit 4), three slots (bits 3 to 1) and a
// read/write slot 1 (bit 0 clear).
const std::vector<Field>& ControllerFields() {
    static const std::vector<Field> fields = {
        {"Byte 1-0 PCI Vendor ID(VID)", C(vid)},
        {"Byte 3-2 PCI Subsystem Vendor ID(SSVID)", C(ssvid)},
        {"Byte 23-4 Serial Number(SN)", C(sn), Shown::Text},
        {"Byte 63-24 Model Name(MN)", C(mn), Shown::Text},
        {"Byte 71-64 Firmware Revision(FR)", C(fr), Shown::Text},
        {"Byte 72 Recommended Arbitration Burst(RAB)", C(rab)},
        {"Byte 75-73 IEEE OUI Identifier(IEEE)", C(ieee), Shown::Oui},
        {"Byte 76 Multi-Path I/O and Namespace Sharing Capabilities(CMIC)", C(cmic)},
        {"Byte 77 Maximum Data Transfer Size(MDTS)", C(mdts)},
        {"Byte 79-78 Controller ID(CNTLID)", C(cntlid)},
        {"Byte 83-80 Version(VER)", C(ver)},
        {"Byte 87-84 RTD3 Resume Latency(RTD3R)", C(rtd3r)},
        {"Byte 91-88 RTD3 Entry Latency(RTD3E)", C(rtd3e)},
        {"Byte 95-92 Optional Asynchronous Events Supported(OAES)", C(oaes), Shown::Hex,
         {IfSet(CB(oaes, 1), 1, "Supports sending Firmware Activation Notices"),
          IfSet(CB(oaes, 1), 0,
                "Supports sending Namespace Attribute Notices and associated Changed Namespace List log page")}},
        {"Byte 99-96 Controller Attributes(CTRATT)", C(ctratt), Shown::Hex,
         {IfSet(CB(ctratt, 0), 1,
                "Supports controller may temporarily exceed the power of a non-operational power state for "
                "executing controller initiated background operations in a non-operational power state"),
          IfSet(CB(ctratt, 0), 0, "Supports 128-bit Host Identifier.")}},
        {"Byte 127-112 FRU Globally Unique Identifier (FGUID)", C(fguid)},
        {"Byte 257-256 Optional Admin Command Support(OACS)", C(oacs), Shown::Hex,
         {IfSet(CB(oacs, 0), 7, "Supports Doorbell Buffer Config commands"),
          IfSet(CB(oacs, 0), 6, "Supports NVMe-MI Send and NVMe-MI Receive commands"),
          IfSet(CB(oacs, 0), 5, "Controller supports Directives"),
          IfSet(CB(oacs, 0), 4, "Supports Device Self-test command"),
          IfSet(CB(oacs, 0), 3, "Supports Namespace Management and Namespace Attachment commands"),
          IfSet(CB(oacs, 0), 2, "Supports Firmware Commit and Firmware Image Download commands"),
          IfSet(CB(oacs, 0), 1, "Supports Format NVM command"),
          IfSet(CB(oacs, 0), 0, "Supports Security Send and Security Receive commands")}},
        {"Byte 258 Abort Command Limit(ACL)", C(acl)},
        {"Byte 259 Asynchronous Event Request Limit(AERL)", C(aerl)},
        {"Byte 260 Firmware Updates(FRMW)", C(frmw), Shown::Hex,
         {SetOrClear(CB(frmw, 0), 4, "Supports firmware activation without a reset",
                     "Controller requires a reset for firmware to be activated"),
          Always(CB(frmw, 0), 0x0E, 1, "Controller supports 0x%X firmware slots"),
          SetOrClear(CB(frmw, 0), 0, "First firmware slot (slot 1) is read only",
                     "First firmware slot (slot 1) is read/write")}},
        {"Byte 261 Log Page Attributes(LPA)", C(lpa), Shown::Hex,
         {IfSet(CB(lpa, 0), 3, "Supports Telemetry Host-Initiated and Telemetry Controller-Initiated log page"),
          SetOrClear(CB(lpa, 0), 2, "Supports extended data for Get Log Page",
                     "Does not support extended data for Get Log Page"),
          IfSet(CB(lpa, 0), 1, "Supports Command Effects log page"),
          IfSet(CB(lpa, 0), 0, "Supports SMART/Health information log page on per namespace basis")}},
        {"Byte 262 Error Log Page Entries(ELPE)", C(elpe)},
        {"Byte 263 Number of Power States Support(NPSS)", C(npss)},
        {"Byte 264 Admin Vendor Specific Command Configuration(AVSCC)", C(avscc), Shown::Hex,
         {SetOrClear(CB(avscc, 0), 0, "All Admin Vendor Specific Commands use NVMe Standard Format",
                     "All Admin Vendor Specific Commands use Vendor Specific Format")}},
        {"Byte 265 Autonomous Power State Transition Attributes(APSTA)", C(apsta), Shown::Hex,
         {IfSet(CB(apsta, 0), 0, "Supports autonomous power state transitions")}},
        {"Byte 267-266 Warning Composite Temperature Threshold(WCTEMP)", C(wctemp)},
        {"Byte 269-268 Critical Composite Temperature Threshold(CCTEMP)", C(cctemp)},
        {"Byte 271-270 Maximum Time for Firmware Activation(MTFA)", C(mtfa)},
        {"Byte 275-272 Host Memory Buffer Preferred Size(HMPRE)", C(hmpre)},
        {"Byte 279-276 Host Memory Buffer Minimum Size(HMMIN)", C(hmmin)},
        {"Byte 295-280 Total NVM Capacity(TNVMCAP)", C(tnvmcap)},
        {"Byte 311-296 Unallocated NVM Capacity(UNVMCAP)", C(unvmcap)},
        {"Byte 315-312 Replay Protected Memory Block Support(RPMBS)", C(rpmbs)},
        {"Byte 317-316 Extended Device Self-test Time (EDSTT)", C(edstt)},
        {"Byte 321-320 Keep Alive Support(KAS)", C(kas)},
        {"Byte 323-322 Host Controlled Thermal Management Attributes (HCTMA)", C(hctma), Shown::Hex,
         {IfSet(CB(hctma, 0), 0, "Supports host controlled thermal management")}},
        {"Byte 325-324 Minimum Thermal Management Temperature (MNTMT)", C(mntmt)},
        {"Byte 327-326 Maximum Thermal Management Temperature (MXTMT)", C(mxtmt)},
        {"Byte 331-328 Sanitize Capabilities (SANICAP)", C(sanicap), Shown::Hex,
         {IfSet(CB(sanicap, 0), 2, "Supports Overwrite sanitize operation"),
          IfSet(CB(sanicap, 0), 1, "Supports Block Erase sanitize operation"),
          IfSet(CB(sanicap, 0), 0, "Supports Crypto Erase sanitize operation")}},
        {"Byte 512 Submission Queue Entry Size (SQES)", C(sqes), Shown::Hex,
         {Always(CB(sqes, 0), 0xF0, 4, "Max Submission Queue entry size = 0x%X when using NVM Command Set"),
          Always(CB(sqes, 0), 0x0F, 0, "Required Submission Queue entry size = 0x%X when using NVM Command Set")}},
        {"Byte 513 Completion Queue Entry Size(CQES)", C(cqes), Shown::Hex,
         {Always(CB(cqes, 0), 0xF0, 4, "Max Completion Queue entry size = 0x%X when using NVM Command Set"),
          Always(CB(cqes, 0), 0x0F, 0, "Required Completion Queue entry size = 0x%X when using NVM Command Set")}},
        {"Byte 515-514 Maximum Outstanding Commands(MAXCMD)", C(maxcmd)},
        {"Byte 519-516 Number of Namespaces(NN)", C(nn)},
        {"Byte 521-520 Optional NVM Command Support(ONCS)", C(oncs), Shown::Hex,
         {IfSet(CB(oncs, 0), 6, "Supports Timestamp feature"),
          IfSet(CB(oncs, 0), 5, "Supports reservations"),
          IfSet(CB(oncs, 0), 4, "Supports Save/Select field in Set Feature/Get Feature command"),
          IfSet(CB(oncs, 0), 3, "Supports Write Zeroes command"),
          IfSet(CB(oncs, 0), 2, "Supports Dataset Management command"),
          IfSet(CB(oncs, 0), 1, "Supports Write Uncorrectable command"),
          IfSet(CB(oncs, 0), 0, "Supports Compare command")}},
        {"Byte 523-522 Fused Operation Support(FUSES)", C(fuses), Shown::Hex,
         {IfSet(CB(fuses, 0), 0, "Supports Compare and Write fused operation")}},
        {"Byte 524 Format NVM Attributes(FNA)", C(fna), Shown::Hex,
         {IfSet(CB(fna, 0), 2, "Cryptographic erase is supported"),
          IfSet(CB(fna, 0), 1, "Cryptographic erase and user data erase will apply to all namespaces"),
          IfSet(CB(fna, 0), 0, "Format operation applies to all namespaces")}},
        {"Byte 525 Volatile Write Cache(VWC)", C(vwc), Shown::Hex,
         {IfSet(CB(vwc, 0), 0, "A volatile write cache is present.")}},
        {"Byte 527-526 Atomic Write Unit Normal(AWUN)", C(awun)},
        {"Byte 529-528 Atomic Write Unit Power Fail(AWUPF)", C(awupf)},
        {"Byte 530 NVM Vendor Command Configuration(NVSCC)", C(icsvscc), Shown::Hex,
         {SetOrClear(CB(icsvscc, 0), 0, "All NVM Vendor Commands use the format defined in spec.",
                     "The format of all NVM Vendor Commands are vendor specific")}},
        {"Byte 533-532 Atomic Compare & Write Unit(ACWU)", C(acwu)},
        {"Byte 539-536 SGL Support(SGLS)", C(sgls)},
        {"Byte 1023-768 NVM Subsystem NVMe Qualified Name(SUBNQN)", C(subnqn), Shown::Text},
    };
    return fields;
}
#undef C
#undef CB

// Indexed by a two-bit value, so four entries cover each possible index without a range check. The
// same names serve the active and the idle power scale.
const char* const kScaleNames[4] = {"Not reported", "0.0001W", "0.01W", "Reserved"};
// Indexed by three bits, so the reserved codes 3 to 7 need entries of their own.
const char* const kWorkloadNames[8] = {"No Workload", "Workload #1", "Workload #2", "Reserved",
                                       "Reserved",    "Reserved",    "Reserved",    "Reserved"};

// ---------------------------------------------------------------- Identify Namespace
#define N(m) MEMBER(nvme_id_ns, m)
// There is no byte index here because the namespace fields with decodes are all one byte wide; a
// wider one would need a form like CB.
#define NB(m) offsetof(nvme_id_ns, m)

// Three fields give their text lists directly instead of through the helpers, as one value picks
// among several meanings. DLFEAT values 3 to 7 fall on the last text, reserved. An FPI byte of
// 0x85 has bit 7 set and leaves 5 under mask 0x7F, so it adds the support row and a row with 5
// percentage. In the RESCAP texts the escape \xA1 ends at the V, which is no hex digit; a letter
// from A to F right after it would be read into the escape.
const std::vector<Field>& NamespaceFields() {
    static const std::vector<Field> fields = {
        {"Byte 7-0 Namespace Size(NSZE)", N(nsze)},
        {"Byte 15-8 Namespace Capacity(NCAP)", N(ncap)},
        {"Byte 23-16 Namespace Utilization(NUSE)", N(nuse)},
        {"Byte 24 Namespace Features(NSFEAT)", N(nsfeat), Shown::Hex,
         {IfSet(NB(nsfeat), 2, "Supports Deallocated or Unwritten Logical Block error for this namespace"),
          IfSet(NB(nsfeat), 1, "NAWUN, NAWUPF and NACWU for this namespace instead of the identify controller"),
          IfSet(NB(nsfeat), 0, "The namespace supports thin provisioning.")}},
        {"Byte 25 Number of LBA Formats(NLBAF)", N(nlbaf)},
        {"Byte 26 Formatted LBA Size(FLBAS)", N(flbas), Shown::Hex,
         {IfSet(NB(flbas), 4, "Metadata is transferred at the end of the data LBA, creating an extended data LBA")}},
        {"Byte 27 Metadata Capabilities(MC)", N(mc), Shown::Hex,
         {IfSet(NB(mc), 1,
                "Supports metadata being transferred as part of a separate buffer that is specified in the "
                "Metadata Pointer"),
          IfSet(NB(mc), 0, "Supports metadata being transferred as part of an extended data LBA")}},
        {"Byte 28 End-to-end Data Protection Capabilities(DPC)", N(dpc), Shown::Hex,
         {IfSet(NB(dpc), 4, "Supports protection information transferred as the last 8 bytes of metadata"),
          IfSet(NB(dpc), 3, "Supports protection information transferred as the first 8 bytes of metadata"),
          IfSet(NB(dpc), 2, "Supports Protection Information Type 3"),
          IfSet(NB(dpc), 1, "Supports Protection Information Type 2"),
          IfSet(NB(dpc), 0, "Supports Protection Information Type 1")}},
        {"Byte 29 End-to-end Data Protection Type Settings(DPS)", N(dps), Shown::Hex,
         {IfSet(NB(dps), 3, "Protection information, if enabled, is transferred as the first 8 bytes of metadata"),
          {NB(dps), 0x07, 0, {"Protection information is not enabled", "Protection information is enabled, Type %d"}}}},
        {"Byte 30 Namespace Multi-path I/O and Namespace Sharing Capabilities(NMIC)", N(nmic), Shown::Hex,
         {IfSet(NB(nmic), 0, "The namespace may be accessible by two or more controllers in the NVM subsystem")}},
        {"Byte 31 Reservation Capabilities(RESCAP)", N(rescap), Shown::Hex,
         {IfSet(NB(rescap), 7, "Ignore Existing Key is used as defined in revision 1.3 or later of this specification"),
          IfSet(NB(rescap), 6, "Supports the Exclusive Access \xA1VAll Registrants reservation type"),
          IfSet(NB(rescap), 5, "Supports the Write Exclusive \xA1VAll Registrants reservation type"),
          IfSet(NB(rescap), 4, "Supports the Exclusive Access \xA1VRegistrants Only reservation type"),
          IfSet(NB(rescap), 3, "Supports the Write Exclusive \xA1VRegistrants Only reservation type"),
          IfSet(NB(rescap), 2, "Supports the Exclusive Access reservation type"),
          IfSet(NB(rescap), 1, "Supports the Write Exclusive reservation type"),
          IfSet(NB(rescap), 0, "Supports the Persist Through Power Loss capability")}},
        {"Byte 32 Format Progress Indicator(FPI)", N(fpi), Shown::Hex,
         {IfSet(NB(fpi), 7, "Supports Format Progress Indicator defined by bits 6:0 in this field"),
          {NB(fpi), 0x7F, 0,
           {"Namespace is formatted with the format specified by the FLBAS and DPS fields in the data structure",
            "%d percentage of the namespace that remains to be formatted"}}}},
        {"Byte 33 Deallocate Logical Block Features (DLFEAT)", N(dlfeat), Shown::Hex,
         {IfSet(NB(dlfeat), 4,
                "Guard field for deallocated logical blocks that contain protection information is set to the CRC "
                "for the value read from the deallocated logical block and its metadata"),
          IfSet(NB(dlfeat), 3, "Supports Deallocate bit in the Write Zeros command for this namespace"),
          {NB(dlfeat), 0x07, 0,
           {"A deallocated logical block and its metadata not reported",
            "A deallocated logical block and its metadata all bytes set to 00h",
            "A deallocated logical block and its metadata all bytes set to FFh",
            "A deallocated logical block and its metadata reserved"}}}},
        {"Byte 35-34 Namespace Atomic Write Unit Normal(NAWUN)", N(nawun)},
        {"Byte 37-36 Namespace Atomic Write Unit Power Fail(NAWUPF)", N(nawupf)},
        {"Byte 39-38 Namespace Atomic Compare & Write Unit(NACWU)", N(nacwu)},
        {"Byte 41-40 Namespace Atomic Boundary Size Normal(NABSN)", N(nabsn)},
        {"Byte 43-42 Namespace Atomic Boundary Offset(NABO)", N(nabo)},
        {"Byte 45-44 Namespace Atomic Boundary Size Power Fail(NABSPF)", N(nabspf)},
        {"Byte 47-46 Namespace Optimal IO Boundary (NOIOB)", N(noiob)},
        {"Byte 63-48 NVM Capacity(NVMCAP)", N(nvmcap)},
        {"Byte 119-104 Namespace Globally Unique Identifier(NGUID)", N(nguid)},
        {"Byte 127-120 IEEE Extended Unique Identifier(EUI64)", N(eui64)},
    };
    return fields;
}
#undef N
#undef NB

const char* const kRelativePerformance[4] = {"Best performance", "Better performance", "Good performance",
                                             "Degraded performance"};

// ---------------------------------------------------------------- SMART / health
enum class SmartShown { Number, Counter };
// A Number may be at most four bytes wide, because it is gathered in a 32-bit variable. The
// 16-byte totals are Counters and stay in hex.
struct SmartField {
    const char* label;
    size_t offset;
    size_t width;
    SmartShown shown;
};
#define S(m) MEMBER(nvme_smart_log, m)
// Addresses element i of an array member whose elements are w bytes wide. Sensor 4 is
// SN(temp_sensor, 3, 2), 6 bytes after the array's start at 200, which matches its label 207-206.
#define SN(m, i, w) offsetof(nvme_smart_log, m) + (i) * (w), (w)

// Bytes 6 to 31 and those after the last sensor have no row. The composite temperature starts at
// the odd offset 1, which reading by single bytes handles without an unaligned access.
const SmartField kSmartFields[] = {
    {"Byte 0 Critical Warning", S(critical_warning), SmartShown::Number},
    {"Byte 2-1 Composite Temperature", S(temperature), SmartShown::Number},
    {"Byte 3 Available Spare", S(avail_spare), SmartShown::Number},
    {"Byte 4 Available Spare Threshold", S(spare_thresh), SmartShown::Number},
    {"Byte 5 Percentage Used", S(percent_used), SmartShown::Number},
    {"Byte 47-32 Data Units Read", S(data_units_read), SmartShown::Counter},
    {"Byte 63-48 Data Units Write", S(data_units_written), SmartShown::Counter},
    {"Byte 79-64 Host Read Commands", S(host_reads), SmartShown::Counter},
    {"Byte 95-80 Host Write Commands", S(host_writes), SmartShown::Counter},
    {"Byte 111-96 Controller Busy Time", S(ctrl_busy_time), SmartShown::Counter},
    {"Byte 127-112 Power Cycles", S(power_cycles), SmartShown::Counter},
    {"Byte 143-128 Power On Hours", S(power_on_hours), SmartShown::Counter},
    {"Byte 159-144 Unsafe Shutdowns", S(unsafe_shutdowns), SmartShown::Counter},
    {"Byte 175-160 Media and Data Integrity Errors", S(media_errors), SmartShown::Counter},
    {"Byte 191-176 Number of Error Information Log Entries", S(num_err_log_entries), SmartShown::Counter},
    {"Byte 195-192 Warning Composite Temperature Time", S(warning_temp_time), SmartShown::Number},
    {"Byte 199-196 Critical Composite Temperature Time", S(critical_comp_time), SmartShown::Number},
    {"Byte 201-200 Temperature Sensor 1", SN(temp_sensor, 0, 2), SmartShown::Number},
    {"Byte 203-202 Temperature Sensor 2", SN(temp_sensor, 1, 2), SmartShown::Number},
    {"Byte 205-204 Temperature Sensor 3", SN(temp_sensor, 2, 2), SmartShown::Number},
    {"Byte 207-206 Temperature Sensor 4", SN(temp_sensor, 3, 2), SmartShown::Number},
    {"Byte 209-208 Temperature Sensor 5", SN(temp_sensor, 4, 2), SmartShown::Number},
    {"Byte 211-210 Temperature Sensor 6", SN(temp_sensor, 5, 2), SmartShown::Number},
    {"Byte 213-212 Temperature Sensor 7", SN(temp_sensor, 6, 2), SmartShown::Number},
    {"Byte 215-214 Temperature Sensor 8", SN(temp_sensor, 7, 2), SmartShown::Number},
};
#undef S
#undef SN

}  // namespace

// ---------------------------------------------------------------- public

InfoRows IdentifyControllerRows(const uint8_t* page) {
    InfoRows rows;
    AddFields(rows, page, ControllerFields());
    // The loop does not consult NPSS, so slots beyond the supported states are listed too.
    // Descriptors are 32 bytes each from offset 2048: state 1 covers 2080 to 2111 and is captioned
    // Byte 2111-2080.
    for (int n = 0; n < kPowerStateDescriptors; ++n) {
        const size_t s = offsetof(nvme_id_ctrl, psd) + sizeof(nvme_id_psd) * size_t(n);
        const size_t e = s + sizeof(nvme_id_psd) - 1;
        rows.push_back({Format("Byte %zu-%zu Power State %d Descriptor(PSD%d)", e, s, n, n), PowerStateRawValue(page + s)});
        const InfoRows detail = PowerStateDetailRows(page + s);
        rows.insert(rows.end(), detail.begin(), detail.end());
    }
    return rows;
}

// The 32 bytes come out as eight groups, from bytes 31 to 28 down to bytes 3 to 0. Unlike HexValue
// this puts a blank after the last group too, so the string ends with one.
std::string PowerStateRawValue(const uint8_t* d) {
    std::string out = "0x";
    for (int g = 7; g >= 0; --g) out += Format("%.2X%.2X%.2X%.2X ", d[4 * g + 3], d[4 * g + 2], d[4 * g + 1], d[4 * g]);
    return out;
}

// Reads one 32-byte descriptor and gives fourteen rows in a fixed order, even when values are
// zero. Power values are shown raw with their scale in a separate row, so a reader needs both to
// get watts.
InfoRows PowerStateDetailRows(const uint8_t* d) {
    auto at = [d](size_t offset) { return d[offset]; };
    const size_t actp = offsetof(nvme_id_psd, actp), apws = offsetof(nvme_id_psd, apws);
    const size_t ips = offsetof(nvme_id_psd, ips), idlp = offsetof(nvme_id_psd, idlp);
    const size_t enlat = offsetof(nvme_id_psd, enlat), exlat = offsetof(nvme_id_psd, exlat);
    const size_t flags = offsetof(nvme_id_psd, flags), mp = offsetof(nvme_id_psd, mp);
    InfoRows rows;
    auto add = [&rows](std::string text) { rows.push_back({"", std::move(text)}); };
    // One byte holds the scale in bits 7 to 6 and the workload in bits 2 to 0. For 0x82 the shift
    // gives 2, which is 0.01W, and the mask 7 gives 2, which is Workload #2.
    add(Format("Active Power Scale (APS): %s", kScaleNames[(at(apws) >> 6) & 3]));
    add(Format("Active Power Workload(APW): %s", kWorkloadNames[at(apws) & 7]));
    add(Format("Active Power (ACTP): 0x%.2X%.2X", at(actp + 1), at(actp)));
    add(Format("Idle Power Scale (IPS): %s", kScaleNames[(at(ips) >> 6) & 3]));
    add(Format("Idle Power (IDLP): 0x%.2X%.2X", at(idlp + 1), at(idlp)));
    // The four relative ratings are five-bit values; the mask keeps the upper three bits of each
    // byte out of the shown number.
    add(Format("Relative Write Latency (RWL): 0x%.2X", at(offsetof(nvme_id_psd, rwl)) & 0x1F));
    add(Format("Relative Write Throughput (RWT): 0x%.2X", at(offsetof(nvme_id_psd, rwt)) & 0x1F));
    add(Format("Relative Read Latency (RRL): 0x%.2X", at(offsetof(nvme_id_psd, rrl)) & 0x1F));
    add(Format("Relative Read Throughput (RRT): 0x%.2X", at(offsetof(nvme_id_psd, rrt)) & 0x1F));
    // Both latencies print all four bytes without conversion; NVMe states them in microseconds.
    add(Format("Exit Latency (EXLAT): 0x%.2X%.2X%.2X%.2X", at(exlat + 3), at(exlat + 2), at(exlat + 1), at(exlat)));
    add(Format("Entry Latency (ENLAT): 0x%.2X%.2X%.2X%.2X", at(enlat + 3), at(enlat + 2), at(enlat + 1), at(enlat)));
    // Bit 1 marks a non-operational state. Either outcome adds a row, as with the scale bit below,
    // so the number of rows does not depend on the flags.
    add(at(flags) & 0x02 ? "Controller does not process I/O commands in this power state"
                         : "Controller process I/O commands in this power state");
    // This scale holds for Maximum Power alone. With bit 0 clear, a Maximum Power of 0x0384 is 900
    // times 0.01W, or 9 W.
    add(at(flags) & 0x01 ? "The scale of the Maximum Power field is in 0.0001W"
                         : "The scale of the Maximum Power field is in 0.01W");
    add(Format("Maximum Power (MP): 0x%.2X%.2X", at(mp + 1), at(mp)));
    return rows;
}

InfoRows IdentifyNamespaceRows(const uint8_t* page) {
    InfoRows rows;
    AddFields(rows, page, NamespaceFields());
    // The loop looks neither at NLBAF nor at the format in use, so unused entries get rows as
    // well. Entries are four bytes each from offset 128: format 1 covers bytes 132 to 135. The
    // loop count must stay within the lbaf array of the structure.
    for (int n = 0; n < kLbaFormats; ++n) {
        const size_t s = offsetof(nvme_id_ns, lbaf) + sizeof(nvme_lbaf) * size_t(n);
        rows.push_back({Format("Byte %zu-%zu LBA Format %d Support(LBAF%d)", s + 3, s, n, n),
                        Format("0x%.2X%.2X%.2X%.2X", page[s + 3], page[s + 2], page[s + 1], page[s])});
        const InfoRows detail = LbaFormatDetailRows(page + s);
        rows.insert(rows.end(), detail.begin(), detail.end());
    }
    return rows;
}

// Takes the four bytes of one format. The data size is an exponent, 9 for 512 bytes and 12 for
// 4096, and is printed as a power without being worked out. Bytes 00 00 09 00 give Best
// performance, 2^9 and 0x0000. The two size texts end with a blank that is part of the value.
InfoRows LbaFormatDetailRows(const uint8_t* d) {
    const size_t ms = offsetof(nvme_lbaf, ms);
    return {
        {"", Format("Relative Performance (RP): %s", kRelativePerformance[d[offsetof(nvme_lbaf, rp)] & 3])},
        {"", Format("LBA Data Size (LBADS): 2^%d ", d[offsetof(nvme_lbaf, ds)])},
        {"", Format("Metadata Size (MS): 0x%.2X%.2X ", d[ms + 1], d[ms])},
    };
}

InfoRows SmartRows(const uint8_t* page) {
    InfoRows rows;
    for (const SmartField& f : kSmartFields) {
        const uint8_t* p = page + f.offset;
        std::string value = HexValue(p, f.width);
        if (f.shown == SmartShown::Number) {
            uint32_t number = 0;
            // Runs from the highest byte down, so each step moves the earlier bytes up by eight
            // bits. Temperature bytes 0x3A and 0x01 give 0x01, then 0x013A, and the row reads
            // 0x013A (314), in kelvins.
            for (size_t i = f.width; i-- > 0;) number = number << 8 | p[i];
            value += Format(" (%d)", int32_t(number));
        }
        rows.push_back({f.label, std::move(value)});
    }
    return rows;
}

}  // namespace info
