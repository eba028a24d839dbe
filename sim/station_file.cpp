/*
 * Turns the text of a station description into drives, testers and USB devices in a Station. The
 * text is first parsed into a plain StationDescription, with every refusal raised before the
 * station is touched, and only then is that description built through StationBuilder. Parsing goes
 * line by line with the current section held as state, and rules that depend on the station kind
 * wait until the last line, because sections may come in either order. A lock-guarded text beside
 * this keeps the last noted refusal, and a lookup picks the file to read from the environment or
 * the program's own directory.
 */
#include "sim/station_file.h"

#include "sim/pcie_tester.h"
#include "sim/station_builder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace sim {
namespace {

constexpr int kMaxMiniportDrives = 8;
constexpr size_t kMaxLine = 1024;
constexpr uint64_t kMaxFileBytes = 64 * 1024;

// The casts to unsigned char matter because isspace is undefined for negative values, which bytes
// above 0x7F give where char is signed. Text of white space alone comes back empty.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Outside text as a reason shows it: bytes outside printable ASCII as \xNN, at
// most kShownLength characters of the text, "..." when it goes on.
constexpr size_t kShownLength = 40;
// The limit counts input bytes, so 40 unprintable bytes grow to 160 output characters before the
// dots. A tab comes out as \x09, which keeps a message on one line whatever the file held.
std::string Shown(const std::string& s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < s.size() && i < kShownLength; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c <= 0x7E) {
            out += char(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    if (s.size() > kShownLength) out += "...";
    return out;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Decimal or 0x hexadecimal, the whole text, within max.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t* value) {
    // strtoull itself would take a sign or leading spaces and negate "-1" into a huge value, so
    // signs are refused here and the digit loop below refuses everything else that is not a digit.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    // A bare "0x" is too short to count as hexadecimal and then fails the decimal digit check on
    // its x.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty()) return false;
    for (char c : digits)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return false;
    // strtoull reports overflow only through errno and does not clear it on success, so a stale
    // ERANGE would refuse a good number.
    errno = 0;
    char* end = nullptr;
    // The base is given outright, so a leading zero does not mean octal: "010" is ten.
    const unsigned long long v = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
    if (errno == ERANGE || *end || v > max) return false;
    *value = v;
    return true;
}

// With commas set, only a comma separates and an item may hold spaces inside; otherwise white
// space separates too. Empty items are dropped, so "7,,901" gives two items and an empty text
// gives none.
std::vector<std::string> SplitList(const std::string& text, bool commas) {
    std::vector<std::string> out;
    std::string item;
    auto flush = [&] {
        const std::string t = Trim(item);
        if (!t.empty()) out.push_back(t);
        item.clear();
    };
    for (char c : text) {
        if (c == ',' || (!commas && std::isspace(static_cast<unsigned char>(c))))
            flush();
        else
            item += c;
    }
    // The last item has no separator after it and would be lost without this call.
    flush();
    return out;
}

// The target is written only when the word is recognised, so a refused text leaves the default in
// place.
bool ParseYesNo(const std::string& text, bool* value) {
    const std::string v = Lower(text);
    if (v == "yes" || v == "1" || v == "true") { *value = true; return true; }
    if (v == "no" || v == "0" || v == "false") { *value = false; return true; }
    return false;
}

// "256GB" gives the IDEMA block count of 512-byte blocks; a bare number is the block count.
bool ParseCapacity(const std::string& text, uint64_t* blocks) {
    const std::string v = Lower(text);
    if (v.size() > 2 && v.compare(v.size() - 2, 2, "gb") == 0) {
        uint64_t gb = 0;
        // The lower bound of 50 keeps the unsigned subtraction in the formula from wrapping.
        // "256GB" gives 97696368 + 1953504 * 206 = 500118192 blocks, and the Trim lets "256 GB"
        // through as well.
        if (!ParseNumber(Trim(v.substr(0, v.size() - 2)), 1000000, &gb) || gb < 50) return false;
        *blocks = 97696368ull + 1953504ull * (gb - 50);
        return true;
    }
    // Zero is refused here because ParseNumber has only an upper limit.
    return ParseNumber(text, uint64_t(1) << 48, blocks) && *blocks > 0;
}

// Drive 2 gets 0x40000 on a miniport station and 0x40008 on a PCIe tester, where the device bit is
// set for even drive numbers, that is for odd slots.
uint32_t DefaultLocation(StationDescription::Kind kind, int number) {
    const uint32_t bus = uint32_t(number + 2) << 16;
    if (kind == StationDescription::Kind::PcieTester) return bus | uint32_t((number - 1) & 1) << 3;
    return bus;
}

// The location set here assumes a miniport station, since the kind may not have been read yet; Run
// replaces it at the end unless the file gave one.
DriveConfig DefaultDrive(int number) {
    DriveConfig c;
    c.diskNumber = number;
    c.scsiPort = number + 1;
    c.stack = DriveStack::Miniport;
    c.busType = plat::bustype::kNvme;
    c.serial = "QV5520SIM00000" + std::to_string(number);
    c.locationWord = DefaultLocation(StationDescription::Kind::Miniport, number);
    return c;
}

// Holds the state of one parse: the description so far, the open section and the line number used
// in messages. Nothing resets the description between runs, so a second Run on the same object
// would add to the first; ParseStationDescription makes a new object for each call.
class Parser {
public:
    std::optional<StationDescription> Run(const std::string& text, std::string* error) {
        std::istringstream in(text);
        std::string raw;
        while (std::getline(in, raw)) {
            ++line_;
            // The length is taken before trimming, so comment lines and trailing blanks count
            // towards the limit too.
            if (raw.size() > kMaxLine) {
                Fail(error, "line too long");
                return std::nullopt;
            }
            // Trimming also removes the carriage return that a file with CRLF line ends leaves
            // here, since the file is read in binary mode.
            const std::string s = Trim(raw);
            if (s.empty() || s[0] == '#' || s[0] == ';') continue;
            if (s.front() == '[') {
                // A lone "[" fails this test as well, so past it the text has at least two
                // characters and the size minus 2 below cannot wrap.
                if (s.back() != ']') {
                Fail(error, "section name without \"]\"");
                return std::nullopt;
            }
                if (!Section(Lower(Trim(s.substr(1, s.size() - 2))), error)) return std::nullopt;
                continue;
            }
            // The first equals sign splits the line, so a value may itself contain one.
            const size_t eq = s.find('=');
            if (eq == std::string::npos) {
                Fail(error, "expected key = value");
                return std::nullopt;
            }
            if (!Value(Lower(Trim(s.substr(0, eq))), Trim(s.substr(eq + 1)), error)) return std::nullopt;
        }
        // From here on a failure concerns the whole description, so messages carry no line number
        // unless Check sets one again.
        line_ = 0;
        // Check must run before the sort, because it pairs each drive with driveLines_ by index
        // and the sort moves only the drives.
        if (!Check(error)) return std::nullopt;
        std::sort(d_.drives.begin(), d_.drives.end(),
                  [](const DriveDescription& a, const DriveDescription& b) { return a.number < b.number; });
        // Default locations depend on the station kind, and [Station] may follow the drive
        // sections, so they are settled only now. A location given in the file is kept, even when
        // it is zero.
        for (auto& drive : d_.drives)
            if (!locationSet_[size_t(drive.number)])
                drive.config.locationWord = DefaultLocation(d_.kind, drive.number);
        return d_;
    }

private:
    // Returns false in every case, so a caller can report and leave in one statement. A null error
    // pointer drops the text but the refusal stands.
    bool Fail(std::string* error, const std::string& why) {
        if (error) *error = line_ ? "line " + std::to_string(line_) + ": " + why : why;
        return false;
    }

    bool Section(const std::string& name, std::string* error) {
        // The old section is closed first, so a key can never land in the section before it.
        // [Station] may appear again and carries on with the same settings.
        drive_ = nullptr;
        inStation_ = false;
        if (name == "station") {
            inStation_ = true;
            return true;
        }
        if (name.rfind("drive", 0) == 0) {
            uint64_t n = 0;
            // "[Drive 1]" and "[Drive1]" read the same, and "[Drive]" leaves an empty number,
            // which ParseNumber refuses.
            if (!ParseNumber(Trim(name.substr(5)), PcieTester::kMaxSlots, &n) || n == 0)
                return Fail(error, "drive number must be 1 to " + std::to_string(PcieTester::kMaxSlots));
            // Besides catching a repeated section, this keeps the list to at most kMaxSlots
            // entries, which the reserved storage and the drive_ pointer rely on.
            for (const auto& d : d_.drives)
                if (d.number == int(n)) return Fail(error, "drive " + std::to_string(n) + " given twice");
            DriveDescription d;
            d.number = int(n);
            d.config = DefaultDrive(int(n));
            d_.drives.push_back(d);
            drive_ = &d_.drives.back();
            // Pushed together with the drive, so both lists keep the same index until the sort in
            // Run.
            driveLines_.push_back(line_);
            return true;
        }
        return Fail(error, "unknown section [" + Shown(name) + "]");
    }

    bool Value(const std::string& key, const std::string& value, std::string* error) {
        if (inStation_) return StationValue(key, value, error);
        if (drive_) return DriveValue(key, value, error);
        return Fail(error, "\"" + Shown(key) + "\" outside a section");
    }

    bool StationValue(const std::string& key, const std::string& value, std::string* error) {
        if (key == "kind") {
            const std::string v = Lower(value);
            if (v == "miniport") d_.kind = StationDescription::Kind::Miniport;
            else if (v == "pcie-tester") d_.kind = StationDescription::Kind::PcieTester;
            else if (v == "usb-tester") d_.kind = StationDescription::Kind::UsbTester;
            else return Fail(error, "unknown station kind \"" + Shown(value) + "\"");
        } else if (key == "system-disk") {
            if (!ParseYesNo(value, &d_.systemDisk)) return Fail(error, "system-disk must be yes or no");
        } else if (key == "boards") {
            // The list is replaced as a whole, so a second boards line overrides the first.
            d_.boards = SplitList(value, true);
            if (d_.boards.size() > 3) return Fail(error, "at most 3 boards");
            for (const auto& b : d_.boards)
                if (b.size() > 16) return Fail(error, "board model too long");
        } else if (key == "switch") {
            if (value == "8748") d_.plx8618 = false;
            else if (value == "8618") d_.plx8618 = true;
            else return Fail(error, "switch must be 8748 or 8618");
        } else {
            return Fail(error, "unknown key \"" + Shown(key) + "\" in [Station]");
        }
        return true;
    }

    // Length is checked in bytes, then each character, and the target is written only when all
    // pass. An empty value is accepted.
    bool Text(const std::string& key, const std::string& value, size_t max, std::string* out, std::string* error) {
        if (value.size() > max) return Fail(error, key + " longer than " + std::to_string(max) + " characters");
        for (char c : value)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                return Fail(error, key + " holds a character that is not printable");
        *out = value;
        return true;
    }

    bool DriveValue(const std::string& key, const std::string& value, std::string* error) {
        DriveConfig& c = drive_->config;
        FirmwareConfig& f = c.firmwareState;
        if (key == "serial") return Text(key, value, 20, &c.serial, error);
        if (key == "model") return Text(key, value, 40, &c.model, error);
        if (key == "port-word") {
            uint64_t v = 0;
            // Zero is refused because a stored port word of 0 means that BuildStation works out
            // the default.
            if (!ParseNumber(value, 0xFFFFFFFFu, &v) || v == 0)
                return Fail(error, "malformed port-word \"" + value + "\"");
            drive_->portWord = uint32_t(v);
            return true;
        }
        // The position of this line matters: serial, model and port-word have returned above it,
        // so they do not set the mark, and capacity and present are exempted by name. A new key
        // that a USB tester drive may take has to join one of these two groups, or Check will
        // refuse it there.
        if (key != "capacity" && key != "present") drive_->firmwareKeysSet = true;
        if (key == "firmware") return Text(key, value, 8, &c.firmware, error);
        if (key == "rom-revision") return Text(key, value, 8, &f.romRevision, error);
        if (key == "capacity") {
            if (!ParseCapacity(value, &c.blockCount)) return Fail(error, "malformed capacity \"" + Shown(value) + "\"");
            return true;
        }
        if (key == "flash-id") {
            const auto bytes = SplitList(value, false);
            if (bytes.empty() || bytes.size() > f.flashId.size())
                return Fail(error, "flash-id takes 1 to 8 bytes");
            // Bytes not given are zero, so "2C C3" sets two bytes and clears the other six,
            // whatever the default held.
            f.flashId.fill(0);
            for (size_t i = 0; i < bytes.size(); ++i) {
                std::string b = bytes[i];
                if (b.size() > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) b = b.substr(2);
                uint64_t v = 0;
                // The bytes are hexadecimal with or without a prefix, so "10" is sixteen here,
                // unlike elsewhere in the file. At most two digits are taken, which refuses "02C"
                // although its value would fit.
                if (b.size() > 2 || !ParseNumber("0x" + b, 0xFF, &v))
                    return Fail(error, "malformed flash-id byte \"" + Shown(bytes[i]) + "\"");
                f.flashId[i] = uint8_t(v);
            }
            return true;
        }
        if (key == "mode") {
            const std::string v = Lower(value);
            if (v == "rom") f.initialMode = RunMode::Rom;
            else if (v == "mpisp") f.initialMode = RunMode::Mpisp;
            else if (v == "isp") f.initialMode = RunMode::Isp;
            else return Fail(error, "mode must be ROM, MPISP or ISP");
            return true;
        }
        if (key == "bad-blocks" || key == "erase-bad-blocks") {
            std::vector<uint32_t>& list = key == "bad-blocks" ? f.badBlocks : f.eraseBadBlocks;
            // A repeated key replaces the earlier list, and an empty value leaves no bad blocks.
            // Numbers must be below eraseTableEntries.
            list.clear();
            for (const auto& item : SplitList(value, true)) {
                uint64_t v = 0;
                if (!ParseNumber(item, f.eraseTableEntries - 1, &v))
                    return Fail(error, "malformed bad block \"" + Shown(item) + "\"");
                list.push_back(uint32_t(v));
            }
            return true;
        }
        if (key == "fault") {
            FaultRule rule;
            if (!ParseFault(value, &rule, error)) return false;
            // Unlike the other drive keys, fault lines add up, and their order in the file is
            // kept.
            drive_->faults.push_back(rule);
            return true;
        }
        if (key == "present") {
            if (!ParseYesNo(value, &drive_->present)) return Fail(error, "present must be yes or no");
            return true;
        }
        if (key == "location") {
            uint64_t v = 0;
            if (!ParseNumber(value, 0xFFFFFFFFu, &v)) return Fail(error, "malformed location \"" + Shown(value) + "\"");
            c.locationWord = uint32_t(v);
            // Records that the file gave a location, because no value of the word itself could
            // tell a given one from a default.
            locationSet_[size_t(drive_->number)] = true;
            return true;
        }
        return Fail(error, "unknown key \"" + Shown(key) + "\" in [Drive " + std::to_string(drive_->number) + "]");
    }

    // "fault = <action> <command> [nth N] [always] [error N] [sct N] [sc N] [bytes N] [ms N]"
    bool ParseFault(const std::string& value, FaultRule* rule, std::string* error) {
        const std::vector<std::string> words = SplitList(value, false);
        if (words.size() < 2) return Fail(error, "fault takes an action and a command");
        struct ActionName {
            const char* name;
            FaultRule::Action action;
        };
        static const ActionName kActions[] = {{"refuse", FaultRule::Action::Fail},
                                              {"status", FaultRule::Action::Status},
                                              {"short", FaultRule::Action::ShortData},
                                              {"slow", FaultRule::Action::Delay},
                                              {"hang", FaultRule::Action::Hang}};
        const std::string action = Lower(words[0]);
        bool known = false;
        for (const auto& a : kActions)
            if (action == a.name) {
                rule->action = a.action;
                known = true;
            }
        if (!known) return Fail(error, "unknown fault \"" + Shown(words[0]) + "\" (refuse, status, short, slow or hang)");
        struct CommandName {
            const char* name;
            int opcode;
            int subOperation;
        };
        // read-flash-id shares its opcode with vendor-in and is told apart by the sub-operation;
        // the entries with -1 are named by opcode alone.
        static const CommandName kCommands[] = {
            {"identify", 0x06, -1},    {"get-log-page", 0x02, -1}, {"set-features", 0x09, -1},
            {"get-features", 0x0A, -1}, {"fw-download", 0x11, -1},  {"fw-commit", 0x10, -1},
            {"format", 0x80, -1},      {"vendor-none", 0xC0, -1},  {"vendor-out", 0xC1, -1},
            {"vendor-in", 0xC2, -1},   {"read-flash-id", 0xC2, 0x40}};
        const std::string command = Lower(words[1]);
        uint64_t number = 0;
        if (command == "open") {
            rule->code = kOpenRequest;
        } else if (command == "any") {
            // Numbers are tried after these two words and before the table. One above 0xFF is not
            // accepted as an opcode, falls through to the names and is refused as an unknown
            // command.
            rule->opcode = -1;
        } else if (ParseNumber(command, 0xFF, &number)) {
            rule->opcode = int(number);
        } else {
            bool named = false;
            for (const auto& c : kCommands)
                if (command == c.name) {
                    rule->opcode = c.opcode;
                    rule->subOperation = c.subOperation;
                    named = true;
                }
            if (!named) return Fail(error, "unknown fault command \"" + Shown(words[1]) + "\"");
        }
        // The action's own defaults go in before the settings are read, so that a given value
        // wins: "slow identify ms 500" ends with 500, "slow identify" with 10000.
        if (rule->action == FaultRule::Action::Status) rule->sc = 0x02;
        if (rule->action == FaultRule::Action::Delay) rule->delayMs = 10000;
        for (size_t i = 2; i < words.size(); ++i) {
            const std::string word = Lower(words[i]);
            if (word == "always") {
                rule->repeat = true;
                continue;
            }
            struct Setting {
                const char* name;
                uint64_t min, max;
            };
            static const Setting kSettings[] = {{"nth", 1, 1000000}, {"error", 1, 0xFFFFFFFFu}, {"sct", 0, 7},
                                                {"sc", 0, 0xFF},     {"bytes", 0, 0x100000},   {"ms", 0, 3600000}};
            const Setting* setting = nullptr;
            for (const auto& k : kSettings)
                if (word == k.name) setting = &k;
            if (!setting) return Fail(error, "unknown fault setting \"" + Shown(words[i]) + "\"");
            uint64_t v = 0;
            // ParseNumber checks only the maximum, so the minimum is tested here; that is what
            // refuses "nth 0". The limits in the table also make the narrowing casts below
            // lossless.
            if (i + 1 >= words.size() || !ParseNumber(words[i + 1], setting->max, &v) || v < setting->min)
                return Fail(error, std::string("fault setting ") + setting->name + " needs a number from " +
                                       std::to_string(setting->min) + " to " + std::to_string(setting->max));
            // Steps over the number just used. In "nth 40 always" the loop then goes on at
            // "always" instead of taking 40 for a setting name.
            ++i;
            // The last branch takes whatever name is left, which is ms. A setting added to the
            // table needs its own branch here, or its value would end up in delayMs.
            if (word == "nth") rule->nth = int(v);
            else if (word == "error") rule->error = uint32_t(v);
            else if (word == "sct") rule->sct = uint8_t(v);
            else if (word == "sc") rule->sc = uint8_t(v);
            else if (word == "bytes") rule->dataBytes = uint32_t(v);
            else rule->delayMs = uint32_t(v);
        }
        return true;
    }

    // Drive numbers against what the station kind holds.
    bool Check(std::string* error) {
        int slots = kMaxMiniportDrives;
        if (d_.kind == StationDescription::Kind::PcieTester) {
            // The first board alone decides the slots per board: two QV871 give 8 slots, two QV870
            // give 16 before the cap at kMaxSlots. With the 8748 switch and no boards there are no
            // slots, so any drive section is refused. BuildStation makes the same choice and has
            // to stay in step.
            const int perBoard = !d_.boards.empty() && Lower(d_.boards.front()) == "qv870" ? 8 : 4;
            slots = d_.plx8618 ? PcieTester::kMaxSlots
                               : std::min<int>(PcieTester::kMaxSlots, int(d_.boards.size()) * perBoard);
        } else if (d_.kind == StationDescription::Kind::UsbTester) {
            slots = PcieTester::kMaxSlots;
            if (!d_.boards.empty() || d_.plx8618) return Fail(error, "boards and switch are settings of a pcie-tester station");
            for (size_t i = 0; i < d_.drives.size(); ++i)
                if (d_.drives[i].firmwareKeysSet) {
                    // Points the message at the drive's section header, since the line of the key
                    // itself is not kept.
                    line_ = driveLines_[i];
                    return Fail(error, "a usb-tester drive takes serial, model, capacity, present and port-word only");
                }
        } else if (!d_.boards.empty() || d_.plx8618) {
            return Fail(error, "boards and switch are settings of a pcie-tester station");
        }
        for (size_t i = 0; i < d_.drives.size(); ++i) {
            if (d_.drives[i].portWord && d_.kind != StationDescription::Kind::UsbTester) {
                line_ = driveLines_[i];
                return Fail(error, "port-word is a setting of a usb-tester station");
            }
            // This also covers drives marked as not present: an empty slot must still be one the
            // station has.
            if (d_.drives[i].number > slots) {
                line_ = driveLines_[i];
                return Fail(error, "drive " + std::to_string(d_.drives[i].number) + " beyond the station's " +
                                       std::to_string(slots) + " slots");
            }
        }
        return true;
    }

    StationDescription d_;
    // Null while no drive section is open, which is how Value tells a stray key from a drive
    // setting.
    DriveDescription* drive_ = nullptr;  // points into d_.drives, which is reserved
    bool inStation_ = false;
    int line_ = 0;
    std::vector<int> driveLines_;
    // Indexed by the drive number, which starts at 1, hence the extra element.
    std::array<bool, PcieTester::kMaxSlots + 1> locationSet_{};

public:
    // The storage is reserved up front because drive_ points into the vector and a reallocation
    // would leave it dangling.
    Parser() { d_.drives.reserve(PcieTester::kMaxSlots); }
};

}  // namespace

std::optional<StationDescription> ParseStationDescription(const std::string& text, std::string* error) {
    return Parser().Run(text, error);
}

// Expects a description that has passed the parser: slot limits and keys that do not fit the kind
// are not checked again here.
void BuildStation(const StationDescription& description, Station& station) {
    StationBuilder build(station);
    if (description.systemDisk) station.AddDrive(DefaultSystemDisk());
    // Stays null for the other kinds, and the drive loop at the end uses that to skip the
    // insertion.
    std::shared_ptr<PcieTester> tester;
    if (description.kind == StationDescription::Kind::PcieTester) {
        PcieTesterSpec spec;
        if (description.plx8618) {
            spec = {kPlx8618Id, 12};
        } else {
            const bool eight = !description.boards.empty() && Lower(description.boards.front()) == "qv870";
            spec = {kPlx8748Id, eight ? 8 : 4};
        }
        // The controller gets one port per board, and at least one when no boards are listed.
        auto hub = build.UsbController(0, uint32_t(std::max<size_t>(description.boards.size(), 1)));
        tester = BuildPcieTester(build, hub, spec, description.boards, 20);
    }
    if (description.kind == StationDescription::Kind::UsbTester) {
        // The hub has as many ports as there can be drives, so a drive number serves directly as
        // its port number, and a drive that is not present leaves its own port empty.
        auto hub = build.Hub(build.UsbController(0, 1), 1, 0x2109, 0x2817, uint32_t(PcieTester::kMaxSlots));
        for (const auto& d : description.drives) {
            if (!d.present) continue;
            UsbDiskSpec spec;
            spec.diskNumber = d.number;
            spec.usbSerial = "BRT" + std::to_string(1000 + d.number);
            spec.driveSerial = d.config.serial;
            spec.model = d.config.model;
            spec.blockCount = d.config.blockCount;
            BridgeTesterConfig config;
            const uint32_t i = uint32_t(d.number - 1);
            // Counts boards of four ports: drive 6 has i = 5, so board step 1 and port 2, which
            // gives 0x80A60402. A port word from the file replaces the whole value.
            config.portNumber = d.portWord ? d.portWord : 0x80A50400u + ((i / 4) << 16) + (i % 4) + 1;
            build.BridgeTester(hub, uint32_t(d.number), spec, config);
        }
        // The tester ports above already brought their disks, so the loop below must not add the
        // same drives again.
        return;
    }
    for (const auto& d : description.drives) {
        if (!d.present) continue;
        auto& drive = station.AddDrive(d.config);
        // Faults are added before the drive goes into the tester, so the rules are in place by the
        // time it is inserted.
        for (const FaultRule& rule : d.faults) drive.Faults().Add(rule);
        if (!tester) continue;
        // AddDrive returns a reference while InsertDrive is handed the station's own shared
        // pointer, so the list is searched by address for the matching entry.
        for (const auto& p : station.Drives())
            if (p.get() == &drive) tester->InsertDrive(d.number - 1, p);
    }
}

bool BuildStationFromFile(const std::string& path, Station& station, std::string* error) {
    // With an error code file_size reports failure instead of throwing. Checking the size first
    // keeps an oversized file from being loaded into memory.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxFileBytes) {
        if (error) *error = ec ? "cannot read " + path : path + " is too large";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    // An empty file yields empty text, which is a valid description: a miniport station with the
    // system disk and no drives.
    text << in.rdbuf();
    std::string why;
    // The whole text is parsed before BuildStation runs, so a refusal on the last line still
    // leaves the station as it was.
    const auto description = ParseStationDescription(text.str(), &why);
    if (!description) {
        if (error) *error = path + ": " + why;
        return false;
    }
    BuildStation(*description, station);
    return true;
}

namespace {
// Guards g_refusal; both functions below take it for their whole body.
std::mutex g_refusalMutex;
std::string g_refusal;
}  // namespace

void NoteStationDescriptionRefusal(const std::string& why) {
    std::lock_guard l(g_refusalMutex);
    g_refusal = why;
}

// Returns a copy made while the lock is held, so a later note cannot change the text the caller is
// reading.
std::string StationDescriptionRefusal() {
    std::lock_guard l(g_refusalMutex);
    return g_refusal;
}

std::string StationFilePath() {
    // A variable that is set but empty counts as not set. Its path is returned without a check
    // that the file exists, so a mistyped name shows up as a read error and does not quietly fall
    // back to another file.
    if (const char* env = std::getenv(kStationFileVariable); env && *env) return env;
    std::error_code ec;
    // The link in /proc gives the path of the running program on Linux, so the lookup does not
    // depend on the working directory. If it cannot be read, the result is empty, as when no file
    // is there.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const auto beside = exe.parent_path() / kStationFileName;
    return std::filesystem::is_regular_file(beside, ec) ? beside.string() : std::string();
}

}  // namespace sim
