/*
 * Builds, checks and advances serial numbers. The mask engine first counts the date letters inside
 * the window, then prints each field to exactly that width, and finally walks the mask to write
 * the serial in place. The refresh runs the engine over the begin and end texts with different
 * fill characters, and the per-port rule picks or generates the serial for one port. The C field
 * text is state shared by all mask calls, so it has to be set before them.
 */
#include "config/serial_rules.h"

#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/checksum_helpers.h"
#include "hardware/text_helpers.h"
#include "platform/clock.h"
#include "platform/files.h"

const char kSnOverflowMessage[] = "SN Overflow!\r\nEnd SN < Begin SN, please check SN setting!";

namespace {

QString g_cFieldText;

// Date fields in the order of the letters the window counts.
enum Field { kYear, kMonth, kDay, kC, kHour, kMinute, kFieldCount };
// The order must match the Field enum, because the index found here is used for the counts, values
// and texts alike. M is the month, so minutes use N.
constexpr char kFieldLetters[kFieldCount] = {'Y', 'M', 'D', 'C', 'H', 'N'};

// Lower-case letters are folded first; '#', NUL and other characters give -1.
int FieldOf(char c) {
    const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    for (int f = 0; f < kFieldCount; ++f)
        if (kFieldLetters[f] == u) return f;
    return -1;
}

// The value of the last run of decimal digits of the C text; false when the
// text holds no digit.
bool CFieldValue(long long& value) {
    // The scan runs from the right: "AB12-0034x" stops at the 4, walks back over 0034 and yields
    // 34. The lost zeros return when the field is padded to its letter count.
    const QByteArray text = plat::To8Bit(g_cFieldText.left(64));
    int end = -1;
    for (int i = text.size() - 1; i >= 0; --i)
        if (text[i] >= '0' && text[i] <= '9') {
            end = i;
            break;
        }
    if (end < 0) return false;
    int begin = end;
    while (begin > 0 && text[begin - 1] >= '0' && text[begin - 1] <= '9') --begin;
    begin = std::max(begin, end - 17);  // the last 18 digits: no overflow
    value = 0;
    for (int i = begin; i <= end; ++i) value = value * 10 + (text[i] - '0');
    return true;
}

}  // namespace

int BoundedSerialLength(int length) { return std::clamp(length, 0, kMaxSerialLength); }

void SetSerialCFieldText(const QString& text) { g_cFieldText = text.left(64); }
QString SerialCFieldText() { return g_cFieldText; }

int UpdateMaskSerialNumber(char* serial, const char* mask, int length, int startPos, int endPos, int dateFlag,
                           char fill, const char* hexLetters) {
    return UpdateMaskSerialNumber(serial, mask, length, startPos, endPos, dateFlag, fill, hexLetters,
                                  SystemIni.SN16 != 0);
}

int UpdateMaskSerialNumber(char* serial, const char* mask, int length, int startPos, int endPos, int dateFlag,
                           char fill, const char* hexLetters, bool sn16) {
    // A null serial is a no-op that still returns 1.
    if (!serial) return 1;
    length = BoundedSerialLength(length);
    // The scan is bounded by length, so the mask needs no terminator within its first length
    // characters.
    const size_t maskLength = mask ? strnlen(mask, static_cast<size_t>(length)) : 0;
    auto maskAt = [&](int i) { return static_cast<size_t>(i) < maskLength ? mask[i] : '\0'; };

    const QDateTime now = plat::clock().LocalNow();

    // Letters of each field inside the window (positions counted from 1).
    const int first = std::max(startPos, 1);
    // A window that ends before it starts counts no letters, so every date letter is then copied
    // literally.
    const int last = std::min(endPos, length);
    int counts[kFieldCount] = {};
    for (int pos = first; pos <= last; ++pos) {
        const int f = FieldOf(maskAt(pos - 1));
        if (f >= 0) ++counts[f];
    }

    long long cValue = 0;
    const bool cKnown = CFieldValue(cValue);
    if (!cKnown) counts[kC] = 0;  // no source: C stays a literal

    bool hex[kFieldCount] = {};
    // At most 16 letters are looked at, in either case; letters that name no field are ignored.
    if (hexLetters)
        for (size_t i = 0; i < 16 && hexLetters[i]; ++i) {
            const int f = FieldOf(hexLetters[i]);
            if (f >= 0) hex[f] = true;
        }

    const long long values[kFieldCount] = {now.date().year(), now.date().month(), now.date().day(),
                                           cValue,            now.time().hour(),  now.time().minute()};
    QByteArray fieldText[kFieldCount];
    for (int f = 0; f < kFieldCount; ++f) {
        if (counts[f] == 0) continue;
        char printed[32];
        std::snprintf(printed, sizeof printed, hex[f] ? "%llX" : "%lld", values[f]);
        QByteArray t(printed);
        // The rightmost characters are kept: year 2024 under "YY" gives "24", or "E8" from 7E8 in
        // hexadecimal. Month 5 under "MM" is padded to "05".
        if (t.size() >= counts[f])
            t = t.right(counts[f]);
        else
            t = QByteArray(counts[f] - t.size(), '0') + t;
        fieldText[f] = t;
    }

    // Each field has its own read position, so its letters need not be adjacent: "YMYM" in May
    // 2024 gives "2045". The window test below must match the counting loop, or a read could run
    // past the field's text.
    int taken[kFieldCount] = {};
    const char top = sn16 ? 'F' : '9';
    for (int i = 0; i < length; ++i) {
        const char m = maskAt(i);
        const int pos = i + 1;
        const int f = FieldOf(m);
        if (m == '#') {
            const char c = serial[i];
            // NUL lies below '0', so a serial shorter than the mask is filled out: "12" under
            // "####" becomes "1200" with fill '0' and "1299" with fill '9'.
            if (c < '0' || c > top) serial[i] = fill;
        } else if (dateFlag && f >= 0 && counts[f] > 0 && pos >= first && pos <= last) {
            serial[i] = fieldText[f][taken[f]++];
        } else {
            // A NUL from beyond the mask's end is copied too, so a short mask ends the serial
            // early.
            serial[i] = m;
        }
    }
    serial[length] = '\0';
    return 1;
}

void RefreshSerialsByMask(SerialTexts& texts, const _TestProcedureStruct& record, bool sn16) {
    char begin[kMaxSerialLength + 1] = {};
    char end[kMaxSerialLength + 1] = {};
    char mask[kMaxSerialLength + 1] = {};
    auto take = [](char (&buffer)[kMaxSerialLength + 1], const QString& text) {
        const QByteArray b = plat::To8Bit(text.left(kMaxSerialLength));
        std::memcpy(buffer, b.constData(), static_cast<size_t>(b.size()));
    };
    take(begin, texts.begin);
    take(end, texts.end);
    take(mask, texts.mask);

    const int length = BoundedSerialLength(record.SerialNumberLength);
    const int startPos = DecTextToInt(FieldText(record.MaskStartPos), 2);
    const int endPos = DecTextToInt(FieldText(record.MaskEndPos), 2);
    const QByteArray hexChar = plat::To8Bit(FieldText(record.HexChar));

    UpdateMaskSerialNumber(begin, mask, length, startPos, endPos, record.EnableAutoDateMask, '0', hexChar.constData(),
                           sn16);
    // The highest digit as fill makes a short end text stand for the top of its range.
    UpdateMaskSerialNumber(end, mask, length, startPos, endPos, record.EnableAutoDateMask, sn16 ? 'F' : '9',
                           hexChar.constData(), sn16);
    texts.begin = plat::From8Bit(begin);
    texts.end = plat::From8Bit(end);
    // The engine never changes the mask, so the mask edit only loses what exceeds 20 characters.
    texts.mask = plat::From8Bit(mask);
}

// Compares characters, not numbers: begin "12" against end "119" fails at the second position, as
// '1' is below '2'. Unused bytes are zero, so a text that ends sooner sorts lower.
int CompareSerialRange(const QString& begin, const QString& end, int length) {
    char b[32] = {};
    char e[32] = {};
    const QByteArray bb = plat::To8Bit(begin.left(31));
    const QByteArray eb = plat::To8Bit(end.left(31));
    std::memcpy(b, bb.constData(), static_cast<size_t>(bb.size()));
    std::memcpy(e, eb.constData(), static_cast<size_t>(eb.size()));
    const int n = std::clamp(length, 0, 32);
    for (int i = 0; i < n; ++i) {
        const auto bc = static_cast<unsigned char>(b[i]);
        const auto ec = static_cast<unsigned char>(e[i]);
        if (ec < bc) return 0;
        if (ec > bc) return 1;
    }
    // Equal texts, or a length of 0, pass as a range of one number.
    return 1;
}

QString SerialLengthRefusal(const QString& begin, const QString& end, const QString& mask, int length) {
    const struct {
        const char* name;
        const QString& text;
    } texts[] = {{"Begin SN", begin}, {"End SN", end}, {"SN Mask", mask}};
    // A text of exactly the given length passes. The message quotes at most 24 characters but
    // reports the full size.
    for (const auto& t : texts)
        if (t.text.size() > length)
            return QStringLiteral("SN Length Error!\r\n%1 \"%2\" has %3 characters, the SN length is %4: "
                                  "please check SN setting!")
                .arg(QLatin1String(t.name), t.text.left(kMaxSerialLength + 4))
                .arg(t.text.size())
                .arg(length);
    return QString();
}

// "AB##" becomes "AB####" at length 6 and "AB#" at length 3; a negative length gives an empty
// mask.
QString FitMaskToLength(const QString& mask, int length) {
    length = std::max(length, 0);
    if (mask.size() >= length) return mask.left(length);
    return mask + QString(length - mask.size(), QLatin1Char('#'));
}

QString SerialRuleFirstItemText(int length) { return QString::number(length) + QStringLiteral(" Bytes"); }

bool NextPortSerial(const PortSerialRequest& request, QString& beginText, QString& serial) {
    const int length = BoundedSerialLength(request.length);
    switch (request.rule) {
    case kSnRuleIncrease:
    case kSnRuleNoIncrease: {
        // The port takes the present number before the advance below, so calls for successive
        // ports must pass the same beginText on.
        serial = beginText.left(length);
        if (request.rule == kSnRuleIncrease && request.advance) {
            char next[32] = {};
            char mask[32] = {};
            const QByteArray b = plat::To8Bit(beginText.left(length));
            const QByteArray m = plat::To8Bit(request.mask.left(31));
            std::memcpy(next, b.constData(), static_cast<size_t>(b.size()));
            std::memcpy(mask, m.constData(), static_cast<size_t>(m.size()));
            IncreaseMaskedSerial(request.sn16, next, mask);
            // The edit text also comes back cut to the serial length, since only that part was
            // advanced.
            beginText = plat::From8Bit(next);
        }
        return true;
    }
    case kSnRuleKeep: {
        // From the character after the first "SN:"; a label without it from its
        // third character on.
        const int at = request.deviceLabel.indexOf(QStringLiteral("SN:"));
        // The 3 skips "SN:" itself, so "X SN:AB12" gives "AB12"; a blank after the colon would
        // stay in the serial.
        serial = request.deviceLabel.mid(at < 0 ? 2 : at + 3).left(length);
        return true;
    }
    case kSnRuleRandom: {
        char text[kMaxSerialLength + 1] = {};
        GenerateRandomSerial(text, length, request.portIndex);
        serial = plat::From8Bit(text);
        return true;
    }
    default:
        return false;
    }
}
