/*
 * Turns raw bytes into the strings of the information pages and joins finished rows into the text
 * of a page save. The hex value and the hex dump are built from the output of Format, while text
 * fields are copied as they stand. No function keeps state between calls.
 */
#include "info/info_rows.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace info {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up the list it is given, so it gets a copy and the writing pass the
    // original.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // One byte more than the text, because vsnprintf also writes a closing NUL; the second
        // resize drops it.
        out.resize(size_t(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(size_t(n));
    }
    va_end(args);
    return out;
}

std::string HexValue(const uint8_t* field, size_t width) {
    std::string out = "0x";
    const bool grouped = width > 4;
    for (size_t i = width; i-- > 0;) {
        out += Format("%.2X", field[i]);
        if (grouped && i % 4 == 0 && i != 0) out += ' ';
    }
    return out;
}

std::string TextValue(const uint8_t* field, size_t width) {
    size_t n = 0;
    while (n < width && field[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(field), n);
}

std::vector<std::string> HexDumpLines(const uint8_t* data, size_t length) {
    std::vector<std::string> lines;
    lines.reserve((length + 15) / 16);
    for (size_t offset = 0; offset < length; offset += 16) {
        const size_t n = std::min<size_t>(16, length - offset);
        std::string line = Format("%04X", unsigned(offset));
        for (size_t i = 0; i < n; ++i) line += Format(" %02X", data[offset + i]);
        line += "   ";
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = data[offset + i];
            line += (b >= 0x20 && b <= 0x7F) ? char(b) : '.';
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string ListText(const InfoRows& rows) {
    std::string out;
    for (const InfoRow& row : rows) {
        out += row.item;
        // A caption of 79 characters or more gets no blank before the value.
        if (row.item.size() < kListTextCaptionWidth) out.append(kListTextCaptionWidth - row.item.size(), ' ');
        out += row.description;
        out += "\r\n";
    }
    return out;
}

}  // namespace info
