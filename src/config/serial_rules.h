#pragma once
// Serial-number rules of the production configuration: the mask engine with
// counter digits and date fields, the range check of the run start, the
// length list and the rule that gives each port of a run its serial number.
// The page-bound reactions live in config/serial_page.h.
#include <QString>
#include <cstdint>

struct _TestProcedureStruct;

// Serial numbers are 4 to 20 characters long.
constexpr int kMinSerialLength = 4;
constexpr int kMaxSerialLength = 20;

// The length of the configuration (SNINDEX + 4) held to 0..20, so that a
// hand-edited file never makes a serial longer than its buffers.
int BoundedSerialLength(int length);

// Source text of the C field of the date mask: the last run of decimal digits
// in it is the field's value. Empty (the default): the C letter stays a
// literal character. At most 64 characters are looked at.
void SetSerialCFieldText(const QString& text);
QString SerialCFieldText();

// Rewrites serial[0 .. length-1] from the mask and puts a NUL at serial[length]:
//  '#'            counter digit: kept when valid ('0'..'9', or '0'..'F' with the
//                 station setting SN16), else the fill character;
//  Y M D H N C    (either case) with dateFlag set and the position inside the
//                 window startPos..endPos (counted from 1): the next character
//                 of that field's text (year, month, day, hour, minute, C value
//                 printed decimal, or hexadecimal for letters in hexLetters,
//                 right-aligned to the field's letter count with '0');
//  anything else  the mask character.
// serial holds at least length + 1 bytes; length is held to 0..20; a mask
// shorter than length counts as NUL beyond its end. The date is read once from
// the clock. Returns 1.
int UpdateMaskSerialNumber(char* serial, const char* mask, int length, int startPos, int endPos, int dateFlag,
                           char fill, const char* hexLetters);
// The same with the counter kind given instead of taken from the station.
int UpdateMaskSerialNumber(char* serial, const char* mask, int length, int startPos, int endPos, int dateFlag,
                           char fill, const char* hexLetters, bool sn16);

// Texts of the begin, end and mask edits.
struct SerialTexts {
    QString begin;
    QString end;
    QString mask;
};

// The refresh of the begin and end serial numbers from the mask: each text is
// taken at most 20 characters long; begin fills invalid counter digits with
// '0', end with '9' ('F' with sn16); the date settings come from the record.
void RefreshSerialsByMask(SerialTexts& texts, const _TestProcedureStruct& record, bool sn16);

// The range check: position by position over length characters (texts cut to
// 31), the first differing character decides; 1 when end >= begin, else 0.
int CompareSerialRange(const QString& begin, const QString& end, int length);
// The warning of a failed range check.
extern const char kSnOverflowMessage[];

// A begin, end or mask text longer than the serial-number length would be cut
// to that length by the next save or run without anyone noticing: the refusal
// names the first such text, its length and the serial-number length; empty
// when all three fit.
QString SerialLengthRefusal(const QString& begin, const QString& end, const QString& mask, int length);

// The mask after a length change: "#" appended up to the length, or cut to it.
QString FitMaskToLength(const QString& mask, int length);
// The text of the first item of the rule list: "<length> Bytes".
QString SerialRuleFirstItemText(int length);

// Serial-number rules (SNRULE).
enum SerialRule : int32_t {
    kSnRuleIncrease = 0,  // begin serial number, advanced afterwards with ISP or burn-in programming
    kSnRuleNoIncrease = 1,
    kSnRuleKeep = 2,      // the drive's present serial number from its port label
    kSnRuleRandom = 3,
};

struct PortSerialRequest {
    int32_t rule = 0;            // SNRULE
    int portIndex = 0;           // counted from 0
    int length = 20;             // SerialNumberLength
    bool advance = false;        // ProgramISP or ProgramRDT is set
    bool sn16 = false;           // station setting SN16
    QString mask;                // text of EDT_SNMask
    QString deviceLabel;         // caption of the port's LB_Device<n> (rule 2)
};

// The serial number a port of a run gets by the rule. beginText is the text
// of EDT_SNStart; rule 0 with advance set replaces it with the next number
// (IncreaseMaskedSerial under the mask). Rule 2 takes the text after the first
// "SN:" of the label, or the label from its third character on when it has none. Returns false, with
// serial untouched, for a rule outside 0..3.
bool NextPortSerial(const PortSerialRequest& request, QString& beginText, QString& serial);
