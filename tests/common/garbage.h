#pragma once
// Seeded generators of malformed file contents for the robustness tests. Every
// generator is deterministic for its seed; the table below is walked by the
// tests so one loop covers every kind of damage.
#include <QByteArray>
#include <QList>
#include <random>

namespace testutil {

class Garbage {
public:
    explicit Garbage(uint32_t seed) : rng_(seed) {}

    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool Chance(int percent) { return Int(0, 99) < percent; }
    template <typename T>
    const T& Pick(const QList<T>& items) { return items[Int(0, int(items.size()) - 1)]; }

    // Any bytes, NULs and line ends included.
    QByteArray Bytes(int maxLength) {
        QByteArray b(Int(0, maxLength), '\0');
        for (auto& c : b) c = char(Int(0, 255));
        return b;
    }

    // A value meant to be read as a number or a text: words, signs, huge and
    // negative numbers, hex forms, quotes, control bytes, over-long runs.
    QByteArray Value() {
        static const QList<QByteArray> pieces = {
            "0", "1", "-1", "+", "-", "0x", "0X", "$", "FFFFFFFF", "0xFFFFFFFFFF", "2147483648", "-2147483649",
            "99999999999999999999", "1e9", "12abc", " ", "\t", "\"", "'", "=", ";", ",", "[", "]", "h", "100h",
            "abc", "NN", "nonExist", "\x01", "\x7f", "\xff", "\xe9", "%s", "..\\..", "/"};
        QByteArray v;
        const int n = Int(0, 6);
        for (int i = 0; i < n; ++i) v += Chance(3) ? QByteArray(Int(1, 3000), char(Int(32, 126))) : Pick(pieces);
        return v;
    }

    // INI-like text built from the given section and key names with damaged
    // lines mixed in: no "=", unterminated sections, NULs, CR-only line ends.
    QByteArray IniText(const QList<QByteArray>& sections, const QList<QByteArray>& keys) {
        QByteArray out;
        const int lines = Int(0, 40);
        for (int i = 0; i < lines; ++i) {
            QByteArray line;
            switch (Int(0, 9)) {
            case 0: line = "[" + Pick(sections) + "]"; break;
            case 1: line = "[" + Pick(sections); break;  // unterminated
            case 2: line = Pick(keys); break;             // no "="
            case 3: line = Bytes(40); break;
            case 4: line = Pick(keys) + "=" + QByteArray(Int(2000, 20000), 'x'); break;
            case 5: line = " [ " + Pick(sections) + " ]junk=1"; break;
            default: line = Pick(keys) + (Chance(20) ? " = " : "=") + Value(); break;
            }
            out += line;
            const int end = Int(0, 9);
            out += end < 6 ? "\r\n" : end < 8 ? "\n" : end < 9 ? "\r" : "\0\n";
        }
        if (Chance(30) && !out.isEmpty()) out.chop(Int(1, int(out.size())));  // truncated
        return out;
    }

    // A file of the given shape: mostly structured, sometimes raw bytes.
    QByteArray IniFile(const QList<QByteArray>& sections, const QList<QByteArray>& keys) {
        return Chance(15) ? Bytes(3000) : IniText(sections, keys);
    }

    std::mt19937& Engine() { return rng_; }

private:
    std::mt19937 rng_;
};

}  // namespace testutil
