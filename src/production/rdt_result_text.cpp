/*
 * Turns a burn-in result block into text for the burn-in pages, the memo boxes and the report
 * file. Every function reads the block afresh and keeps no state, so the texts follow whatever the
 * block holds, including the order a sort has left its entries in. The page detail and the report
 * share MaxEccRow, ListEntries and Settings, with a reportForm flag for the small differences in
 * wording, while the memo functions carry their own wording of the same fields. Apart from
 * WriteRDTReportText, which checks for null, the functions need a valid block.
 */
#include "production/rdt_result_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "hardware/file_helpers.h"
#include "hardware/nvme_controllers.h"
#include "hardware/rdt_result_block.h"
#include "production/rdt_result.h"

using namespace rdtblock;

namespace {

// Formats printf-style into 512 bytes; longer output is cut there. The arguments are C varargs, so
// a QString can't be passed directly and has to go through toLatin1().constData().
QString F(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return QString::fromLatin1(text);
}

const QString kDash103(103, QLatin1Char('-'));
const QString kDash112(112, QLatin1Char('-'));
const char kCrLf[] = "\r\n";
// Held as a QChar and appended separately, so the sign doesn't depend on the encoding of the
// source file or of a format string.
const QChar kDegree(0x00B0);

const char kDieHeader[] =
    "              DIE0                      DIE1                      DIE2                      DIE3";
// The headings stand over the numbers of MaxEccRow: 7 blanks before the first CH0 match the 7
// characters of "  CE0  ", and 8 before each later CH0 match the one extra blank that row puts
// before dies 1 to 3. Change both together.
const char kChHeader[] =
    "       CH0  CH1  CH2  CH3        CH0  CH1  CH2  CH3        CH0  CH1  CH2  CH3        CH0  CH1  CH2  CH3";
// The column widths are repeated by hand in the formats of ListEntries, so a change to one needs
// the other.
const char kListHeader[] =
    "Fail type          Seq   Loop  Mode    Block          Page           Max ECC  CH  CE  Lun  Plane   Temp  "
    "TimeOut";

// One row per CE: the four dies side by side, each with its four channels.
QString MaxEccRow(const uint8_t* block, int ce) {
    QString row;
    for (int die = 0; die < 4; ++die) {
        row += F(die == 0 ? "  CE%-2d %3d  %3d  %3d  %3d" : "   CE%-2d %3d  %3d  %3d  %3d", ce,
                 MaxEcc(block, ce, 0, die), MaxEcc(block, ce, 1, die), MaxEcc(block, ce, 2, die),
                 MaxEcc(block, ce, 3, die));
    }
    return row;
}

// The fail-type text of each listed entry, numbered per type from 1.
struct EntryLines {
    QStringList lines;  // without line end
    // Indexed by channel first, then CE. An entry outside the 4 x 4 table still gets its line, so
    // the sum can be lower than the number of lines.
    int badCounts[4][4] = {};
};

// Each line carries two numbers: one within its fail type and one over the whole list. Entries of
// type erase, read, erase become "Erase Fail 1" with Seq 1, "Read Fail 1" with Seq 2 and "Erase
// Fail 2" with Seq 3. The flag reportForm changes only the time-out column.
EntryLines ListEntries(const uint8_t* block, bool reportForm) {
    EntryLines out;
    int perType[4] = {};
    const uint32_t n = ListedEntries(block);
    for (uint32_t i = 0; i < n; ++i) {
        const DecodedEntry d = Decode(Entry(block, i));
        // Types above 2 share the fourth slot, which keeps the index inside both kTypes and
        // perType.
        const int type = d.failType <= 2 ? d.failType : 3;
        static const char* const kTypes[] = {"Erase Fail %d", "Program Fail %d", "Read Fail %d", "Unknown Fail %d"};
        // The inner call builds the numbered name and the outer one pads it to 19 characters; the
        // temporary byte array lives until the whole statement ends, so the pointer stays valid.
        QString line = F("%-19s", F(kTypes[type], ++perType[type]).toLatin1().constData());
        line += F("%4d", int(i + 1));
        line += F("  %4d", d.loop);
        const char* mode = d.mode == kModeSlc ? "SLC" : d.mode == kModeTlc ? "TLC" : "Unknown";
        line += F("  %-8s", mode);
        line += F("0x%04X / %-4d  ", d.block, d.block);
        // An erase failure has no page to show, so a filler stands there, padded to keep the later
        // columns in place.
        if (d.failType == kFailErase) line += QStringLiteral("xx             ");
        else line += F("0x%04X / %-4d  ", d.page, d.page);
        line += F("  %5d  %2d  %2d  %3d  %5d  %3d'C", d.maxEcc, d.ch, d.ce, d.lun, d.plane, d.temperature);
        // The report pads "No" to the width of "Yes"; the page form leaves it at two characters.
        if (reportForm) line += F("  %s", d.timeOut ? "Yes" : "No ");
        else line += F("  %.3s", d.timeOut ? "Yes" : "No");
        out.lines << line;
        if (d.ch <= 3 && d.ce <= 3) ++out.badCounts[d.ch][d.ce];  // others lie outside the table
    }
    return out;
}

QString Enable(bool on, bool reportForm) {
    return on ? (reportForm ? QStringLiteral("Enabled") : QStringLiteral("Enable")) : QStringLiteral("Disable");
}

// Zero means that no limit is set. The format must take exactly one int, which is what the 16-bit
// value is promoted to.
QString Threshold(uint16_t value, const char* format) {
    return value ? F(format, value) : QStringLiteral("Don't Care");
}

// Values of the 14 settings, page or report wording.
std::vector<std::pair<QString, QString>> Settings(const uint8_t* block, bool reportForm) {
    const uint8_t ref = U8(block, kReferenceMode);
    const uint8_t mode = U8(block, kModeBits);
    const uint8_t temp = U8(block, kTemperatureThreshold);
    // The report and the page's setting rows both print in this order. A reference mode other than
    // 0 or 1 gives an empty value, and a temperature threshold of 0 reads as "Don't Care".
    return {
        {QStringLiteral("Ref Mode"),
         ref == 0 ? QStringLiteral("Ref Total Bad") : ref == 1 ? QStringLiteral("No Ref Mode") : QString()},
        {QStringLiteral("SLC Loop"), F("%d", U8(block, kSlcLoop))},
        {QStringLiteral("SLC ECC TH"), F("%d bits", U8(block, kSlcEccThreshold))},
        {QStringLiteral("TLC Loop"), F("%d", U8(block, kTlcLoop))},
        {QStringLiteral("TLC ECC TH"), F("%d bits", U8(block, kTlcEccThreshold))},
        {QStringLiteral("Erase Mode"), Enable(mode & kModeErase, reportForm)},
        {QStringLiteral("Program Mode"), Enable(mode & kModeProgram, reportForm)},
        {QStringLiteral("Read Mode"), Enable(mode & kModeRead, reportForm)},
        {QStringLiteral("Test Mode"), (mode & kModeWriteAllThenRead) ? QStringLiteral("Write All Block Then Read")
                                                                     : QStringLiteral("One Block Write/Read")},
        {QStringLiteral("Temperature TH"), temp ? F(reportForm ? "%d 'C" : "%d'C", temp) : QStringLiteral("Don't Care")},
        {QStringLiteral("Total Fail TH"), Threshold(U16(block, kTotalFailThreshold), "%d Counts")},
        {QStringLiteral("Erase Fail TH"), Threshold(U16(block, kEraseFailThreshold), "%d Counts")},
        {QStringLiteral("Program Fail TH"), Threshold(U16(block, kProgramFailThreshold), "%d Counts")},
        {QStringLiteral("Read Fail TH"), Threshold(U16(block, kReadFailThreshold), "%d Counts")},
    };
}

// The seconds field is split into minutes and seconds without carrying into the hours: 2 hours and
// 605 seconds give "2:10:05", while 3700 seconds would show as 61:40 after the hours.
QString RunTime(const uint8_t* block) {
    const uint16_t s = U16(block, kRunSeconds);
    return F("%d:%02d:%02d", U16(block, kRunHours), s / 60, s % 60);
}

}  // namespace

// Pass or fail depends on the error word alone. The fail counts are filled in either way, so a
// passed block can still show counts above zero.
RdtSummaryText RdtSummary(const uint8_t* block) {
    RdtSummaryText t;
    const uint16_t err = U16(block, kErrorWord);
    t.errorCode = F("0x%04X", err);
    t.pass = err == 0;
    if (t.pass) {
        t.result = QStringLiteral("RDT Pass");
    } else {
        static const std::pair<uint16_t, const char*> kReasons[] = {
            {kErrFlashTimeOut, "Flash TimeOut"},           {kErrVdt, "VDT Error"},
            {kErrTotalFail, "Total Fail Count Over TH"},   {kErrEraseFail, "Erase Fail Count Over TH"},
            {kErrProgramFail, "Program Fail Count Over TH"}, {kErrReadFail, "Read Fail Count Over TH"},
            {kErrTemperature, "Temperature Over TH"}};
        QStringList reasons;
        // Reasons appear in table order, not in the order they happened. With the VDT and
        // read-fail bits set the result is "RDT Fail:VDT Error,Read Fail Count Over TH". A bit
        // missing from the table adds no reason and shows only in errorCode.
        for (const auto& [bit, text] : kReasons)
            if (err & bit) reasons << QLatin1String(text);
        t.result = QStringLiteral("RDT Fail:") + reasons.join(QLatin1Char(','));
    }
    t.totalFail = F("%d", U16(block, kTotalFailCount));
    t.programFail = F("%d", U16(block, kProgramFailCount));
    t.eraseFail = F("%d", U16(block, kEraseFailCount));
    t.readFail = F("%d", U16(block, kReadFailCount));
    t.runTime = RunTime(block);
    t.maxTemperature = F("%2d'C", U8(block, kMaxTemperature));
    return t;
}

std::vector<std::pair<QString, QString>> RdtSettingRows(const uint8_t* block) { return Settings(block, false); }

// Builds the memo text as separate chunks in display order: the unique IDs when given, the ECC
// table, then the bad-block list in groups of 20. A non-null uniqueIds must point to 256 bytes, 16
// IDs of 16 bytes.
RdtDetailText RdtDetail(const uint8_t* block, const uint8_t* uniqueIds) {
    RdtDetailText out;
    if (uniqueIds) {
        QStringList ids{kDash103, QStringLiteral("<<<   Flash Unique ID   >>>")};
        for (int ce = 0; ce < 4; ++ce)
            for (int ch = 0; ch < 4; ++ch) {
                // IDs are stored CE by CE with the channels inside: CE1, CH2 starts at (1 * 4 + 2)
                // * 16 = 96.
                const uint8_t* id = uniqueIds + (ce * 4 + ch) * 16;
                QString line = F("CH%d,CE%d:", ch, ce);
                for (int i = 0; i < 16; ++i) line += F(i ? " %02X" : "%02X", id[i]);
                ids << line;
            }
        out.memoChunks << ids.join(QLatin1String(kCrLf));
    }
    QStringList ecc{kDash103, QStringLiteral("<<<   RDT Max ECC by Die   >>>"), QLatin1String(kDieHeader),
                    QLatin1String(kChHeader)};
    for (int ce = 0; ce < 4; ++ce) ecc << MaxEccRow(block, ce);
    ecc << kDash103;
    out.memoChunks << ecc.join(QLatin1String(kCrLf));

    // Taken from the block's own counter, not counted from the lines listed below.
    out.countText = F("%d", U16(block, kTotalFailCount));
    const EntryLines entries = ListEntries(block, false);
    QString buffer;
    const QString header = QLatin1String(kListHeader) + QLatin1String(kCrLf) + kDash112 + QLatin1String(kCrLf);
    for (int i = 0; i < entries.lines.size(); ++i) {
        // Every 20th entry starts a new chunk with its own column header, and the title goes only
        // into the first. With 45 entries the chunks hold 20, 20 and 5 lines.
        if (i % 20 == 0) {
            if (i == 0) {
                buffer = QStringLiteral("<<<   Bad Block Information   >>>\r\n");
            } else {
                buffer += QStringLiteral("  ");
                out.memoChunks << buffer;
                buffer.clear();
            }
            buffer += header;
        }
        buffer += entries.lines[i] + QLatin1String(kCrLf);
    }
    // The loop pushes a chunk only when the next one begins, so the last is still pending here.
    // Without entries the buffer is empty and no title is shown.
    if (!buffer.isEmpty()) out.memoChunks << buffer;
    // A raw byte copy, so both arrays must keep the same element type and dimensions.
    std::memcpy(out.badCounts, entries.badCounts, sizeof out.badCounts);
    return out;
}

// Builds the whole report as one text with CRLF line ends. An empty extraLine leaves no blank line
// behind. The result is Latin-1, so characters of extraLine outside that set are lost.
QByteArray RdtReportText(const uint8_t* block, const QString& extraLine) {
    QString t;
    auto line = [&t](const QString& s) { t += s + QLatin1String(kCrLf); };
    const uint16_t err = U16(block, kErrorWord);
    line(err == 0 ? QStringLiteral("RDT Result ==> RDT Pass") : QStringLiteral("RDT Result ==> RDT Fail"));
    line(QString());
    if (!extraLine.isEmpty()) line(extraLine);
    line(F("RDT Error Code = 0x%04X", err));
    line(QStringLiteral("Total Run Time(H:M:S) = ") + RunTime(block));
    line(F("Total Fail Counts = %d", U16(block, kTotalFailCount)));
    line(F("Erase Fail Counts = %d", U16(block, kEraseFailCount)));
    line(F("Program Fail Counts = %d", U16(block, kProgramFailCount)));
    line(F("Read Fail Counts = %d", U16(block, kReadFailCount)));
    line(F("Highest Recoreded Temperature = %d'C", U8(block, kMaxTemperature)));
    t += QStringLiteral("\r\n========   RDT Setting   ========\r\n");
    // Captions are padded to 23 characters so that the colons line up; a longer caption would push
    // its colon out of the column.
    for (const auto& [caption, value] : Settings(block, true))
        line(caption.leftJustified(23, QLatin1Char(' ')) + QLatin1Char(':') + value);
    t += QStringLiteral("==================================\r\n\r\n");
    t += QStringLiteral("<<<   Bad Block Count Distribution   >>>\r\n");
    t += QStringLiteral("        CH0   CH1   CH2   CH3\r\n");
    // Decoded once, before the distribution table, because it supplies both the counts printed
    // next and the lines printed at the end.
    const EntryLines entries = ListEntries(block, true);
    for (int ce = 0; ce < 4; ++ce)
        line(F("CE%d     %3d   %3d   %3d   %3d", ce, entries.badCounts[0][ce], entries.badCounts[1][ce],
               entries.badCounts[2][ce], entries.badCounts[3][ce]));
    line(kDash103);
    t += QStringLiteral("<<<   RDT Max ECC by Die   >>>\r\n");
    line(QLatin1String(kDieHeader) + QStringLiteral("       "));
    line(QLatin1String(kChHeader));
    for (int ce = 0; ce < 4; ++ce) line(MaxEccRow(block, ce));
    // Without entries the whole section is dropped, title included, and the closing dashes follow
    // the ECC table directly.
    if (!entries.lines.isEmpty()) {
        t += QStringLiteral("==================================\r\n\r\n");
        t += QStringLiteral("<<<   Bad Block Information   >>>\r\n");
        for (int i = 0; i < entries.lines.size(); ++i) {
            // The column header is repeated before entries 0, 20, 40 and so on, the same grouping
            // as in RdtDetail but within one continuous text.
            if (i % 20 == 0) {
                line(QLatin1String(kListHeader));
                line(kDash112);
            }
            line(entries.lines[i]);
        }
    }
    line(kDash103);
    line(QString());
    return t.toLatin1();
}

// Writes the report under a name made from the drive's serial number. A null argument or a refused
// name ends the call silently, with no file written.
void WriteRDTReportText(QV5520RN* controller, const uint8_t* block, const QString& extraLine) {
    if (!controller || !block) return;
    char serial[21] = {};
    controller->CopySerialNumber(serial, 21);
    // Ends the text after 20 characters whatever the copy has left in the last byte, since
    // fromLatin1 reads up to a zero.
    serial[20] = 0;
    // NVMe serial numbers are padded with blanks, which must not get into the file name. A blank
    // serial leaves just the suffix, so drives without one share the same path.
    const QString name = QString::fromLatin1(serial).trimmed();
    const QString path = RdtFilePath(QStringLiteral("RDT File\\"), name, QStringLiteral("_RDT.txt"));
    if (path.isEmpty()) return;
    const QByteArray text = RdtReportText(block, extraLine);
    WriteBinaryFile(path, text.constData(), text.size());
}

// Gives the result as memo lines and, when pass is not null, the verdict the caller can use
// without parsing them. As in RdtSummary, only the error word decides it.
QStringList RdtResultMemoLines(const uint8_t* block, bool* pass) {
    QStringList lines;
    const uint16_t err = U16(block, kErrorWord);
    if (pass) *pass = err == 0;
    if (err == 0) {
        lines << QStringLiteral("RDT Pass");
    } else {
        // Each text brings its own comma, so the list is built by plain appending and also ends
        // with one: a VDT error alone gives "VDT error," after the error code. RdtSummary instead
        // joins its reasons with commas between them.
        static const std::pair<uint16_t, const char*> kReasons[] = {
            {kErrFlashTimeOut, "Flash timeOut,"},          {kErrVdt, "VDT error,"},
            {kErrTotalFail, "Total fail count over TH,"},   {kErrEraseFail, "Erase fail count over TH,"},
            {kErrProgramFail, "Program fail count over TH,"}, {kErrReadFail, "Read fail count over TH,"},
            {kErrTemperature, "Temperature fail count over TH,"}};
        QString line = F("RDT Fail(0x%04X) : ", err);
        for (const auto& [bit, text] : kReasons)
            if (err & bit) line += QLatin1String(text);
        lines << line;
    }
    lines << F("RDT total fail count : %d", U16(block, kTotalFailCount));
    lines << F("RDT program fail count : %d", U16(block, kProgramFailCount));
    lines << F("RDT erase fail count : %d", U16(block, kEraseFailCount));
    lines << F("RDT read fail count : %d", U16(block, kReadFailCount));
    lines << QStringLiteral("Total Time:") + RunTime(block);
    lines << F("Max Temp.:%2d", U8(block, kMaxTemperature)) + kDegree + QLatin1Char('C');
    return lines;
}

// Shows the same fields in the same order as Settings, but with caption and value in one string
// and different wording. A setting added or changed there has to be changed here as well.
QStringList RdtSettingMemoLines(const uint8_t* block) {
    const uint8_t ref = U8(block, kReferenceMode);
    const uint8_t mode = U8(block, kModeBits);
    const uint8_t temp = U8(block, kTemperatureThreshold);
    auto enable = [](bool on) { return on ? QStringLiteral("Enable") : QStringLiteral("Disable"); };
    // As in Threshold, a zero count stands for no limit.
    auto counts = [](uint16_t v) { return v ? F("%d counts", v) : QStringLiteral("Don't care"); };
    return {
        QStringLiteral("Ref Mode : ") +
            (ref == 0 ? QStringLiteral("Reference total bad") : ref == 1 ? QStringLiteral("No reference mode") : QString()),
        F("SLC loop : %d", U8(block, kSlcLoop)),
        F("SLC ECC threshold : %d bits", U8(block, kSlcEccThreshold)),
        F("TLC loop : %d", U8(block, kTlcLoop)),
        F("TLC ECC threshold : %d bits", U8(block, kTlcEccThreshold)),
        QStringLiteral("Erase mode : ") + enable(mode & kModeErase),
        QStringLiteral("Program mode : ") + enable(mode & kModeProgram),
        QStringLiteral("Read mode : ") + enable(mode & kModeRead),
        QStringLiteral("Test mode : ") + ((mode & kModeWriteAllThenRead) ? QStringLiteral("Write all block then read")
                                                                        : QStringLiteral("One block write/read")),
        QStringLiteral("Temperature threshold : ") +
            (temp ? F("%d", temp) + kDegree + QLatin1Char('C') : QStringLiteral("Don't care")),
        QStringLiteral("Total fail threshold : ") + counts(U16(block, kTotalFailThreshold)),
        QStringLiteral("Erase fail threshold : ") + counts(U16(block, kEraseFailThreshold)),
        QStringLiteral("Program fail threshold : ") + counts(U16(block, kProgramFailThreshold)),
        QStringLiteral("Read fail threshold : ") + counts(U16(block, kReadFailThreshold)),
    };
}
