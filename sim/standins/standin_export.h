#pragma once
// Exports of the stand-in libraries. Each export is an indirect function whose
// resolver runs when the program looks the name up: it answers the entry point,
// or nothing when the station hides that export, so a lookup fails just as it
// does for a library that lacks the name. Names beginning "_Z" are given as
// assembler labels so that they stay the literal export names.
#include "sim/library_standins.h"

namespace standin {

using AnyFunction = void (*)();

inline AnyFunction Resolve(const char* name, AnyFunction entry) {
    return sim::LibraryStandins::Instance().ExportHidden(name) ? nullptr : entry;
}

}  // namespace standin

#define STANDIN_EXPORT(symbol, impl)                                                              \
    extern "C" {                                                                                  \
    static standin::AnyFunction Resolve_##impl() {                                                \
        return standin::Resolve(symbol, reinterpret_cast<standin::AnyFunction>(&impl));          \
    }                                                                                             \
    __attribute__((visibility("default"))) void Export_##impl() __asm__(symbol)                   \
        __attribute__((ifunc("Resolve_" #impl)));                                                 \
    }
