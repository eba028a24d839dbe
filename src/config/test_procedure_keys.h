#pragma once
// The keys of Config\<name>.ini: one table per section saying, for every key,
// its field, value type, default, when the load takes it from the file (and
// what the field gets otherwise) and when the save writes it. The load and the
// save of the configuration both walk these tables.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "config/test_procedure.h"

namespace plat {
class IniFile;
}

namespace cfgkeys {

// Where a key's value lives in the record.
struct FieldRef {
    enum Kind : uint8_t { None, I32, U8, Chars, Str };
    Kind kind = None;
    void* p = nullptr;
    size_t width = 0;  // Chars only
};
inline FieldRef Ref(int32_t& v) { return {FieldRef::I32, &v, 0}; }
inline FieldRef Ref(uint8_t& v) { return {FieldRef::U8, &v, 0}; }
template <size_t N>
inline FieldRef Ref(char (&a)[N]) {
    return {FieldRef::Chars, a, N};
}
inline FieldRef Ref(QString& s) { return {FieldRef::Str, &s, 0}; }

enum class Type : uint8_t {
    Flag,        // "1"/"0"; read as an integer, non-zero is 1
    Integer,     // decimal; read decimal or 0x hex, else the default
    Text,        // unchanged
    QuotedText,  // written in double quotes, every double quote dropped on reading
    HexByte,     // hexadecimal text without prefix, low 8 bits stored; never written
    PageText,    // no field: the parameter page's format label
};

// The load reads the three eFuse keys of [TESTPROCEDURE] after [CID], and the
// save writes them there too.
enum class Phase : uint8_t { Main, AfterCid };

struct LoadContext {
    plat::IniFile& ini;
    _TestProcedureStruct& rec;
    const char* section;
};

using Condition = bool (*)();
using Number = int (*)();
using FieldOf = FieldRef (*)(_TestProcedureStruct&);
// Runs after the key was taken from the file; false stops the load (its
// error has been shown).
using AfterRead = bool (*)(LoadContext&, FieldRef);

struct ConfigKey {
    const char* key = nullptr;
    Type type = Type::Integer;
    FieldOf field = nullptr;
    int def = 0;
    const char* defText = nullptr;
    Number defFn = nullptr;  // edition-dependent default
    Condition readWhen = nullptr;  // nullptr: always read
    bool keepOtherwise = false;    // not read: keep the field (else the fixed value)
    int fixed = 0;
    Number fixedFn = nullptr;
    Condition saveWhen = nullptr;  // nullptr: always written
    bool neverSaved = false;
    const char* saveAfter = nullptr;  // written right after this key instead of in table order
    AfterRead after = nullptr;
    Phase phase = Phase::Main;
    bool fullWidth = false;  // a text that may fill its field without a terminator

    // Read only under c; otherwise the field gets v.
    constexpr ConfigKey ReadIf(Condition c, int v) const {
        ConfigKey k = *this;
        k.readWhen = c;
        k.fixed = v;
        return k;
    }
    constexpr ConfigKey ReadIf(Condition c, Number v) const {
        ConfigKey k = *this;
        k.readWhen = c;
        k.fixedFn = v;
        return k;
    }
    // Read only under c; otherwise the field keeps its value.
    constexpr ConfigKey ReadIfKeep(Condition c) const {
        ConfigKey k = *this;
        k.readWhen = c;
        k.keepOtherwise = true;
        return k;
    }
    constexpr ConfigKey SaveIf(Condition c) const {
        ConfigKey k = *this;
        k.saveWhen = c;
        return k;
    }
    // Read and saved only under c; otherwise the field gets v.
    constexpr ConfigKey Gated(Condition c, int v) const { return ReadIf(c, v).SaveIf(c); }
    // Read and saved only under c; otherwise the field keeps its value.
    constexpr ConfigKey GatedKeep(Condition c) const { return ReadIfKeep(c).SaveIf(c); }
    // A text that may fill the whole field (no terminator when it does).
    constexpr ConfigKey FullWidth() const {
        ConfigKey k = *this;
        k.fullWidth = true;
        return k;
    }
    constexpr ConfigKey NeverSaved() const {
        ConfigKey k = *this;
        k.neverSaved = true;
        return k;
    }
    constexpr ConfigKey SavedAfter(const char* other) const {
        ConfigKey k = *this;
        k.saveAfter = other;
        return k;
    }
    constexpr ConfigKey Then(AfterRead f) const {
        ConfigKey k = *this;
        k.after = f;
        return k;
    }
    constexpr ConfigKey Late() const {
        ConfigKey k = *this;
        k.phase = Phase::AfterCid;
        return k;
    }
};

struct ConfigSection {
    const char* name;
    const ConfigKey* keys;
    size_t count;
    // Runs after every key of the section was read (the PSID rule).
    void (*afterSection)(_TestProcedureStruct&) = nullptr;
};

const ConfigSection& PsidSection();
const ConfigSection& TestProcedureSection();
const ConfigSection& RdtSection();
const ConfigSection& CidSection();
const ConfigSection& FwAuthSection();
const ConfigSection& CopyCompareSection();
const ConfigSection& CapSortSection();

// Reads the keys of one phase of a section; false when the load must stop.
bool ReadSection(plat::IniFile& ini, const ConfigSection& s, _TestProcedureStruct& rec, Phase phase);
// Writes the keys of one phase of a section; false at the first refused write.
bool WriteSection(plat::IniFile& ini, const ConfigSection& s, _TestProcedureStruct& rec, Phase phase);

}  // namespace cfgkeys
