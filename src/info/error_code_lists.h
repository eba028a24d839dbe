#pragma once
// The three fixed lists of the error-code reference: what the step code (the
// major procedure), the error code (the sub error) and the index of a failed
// pretest-library call ("DLL API") of a result text stand for. The reference
// keeps its own wording, which differs from the result texts in places.
#include <cstdint>
#include <span>

namespace info {

struct CodeText {
    uint8_t code;
    const char* text;
};

struct CodeList {
    const char* classText;  // "Major Procedure", "Sub Error", "DLL API"
    std::span<const CodeText> rows;
};

const CodeList& MajorProcedureList();
const CodeList& SubErrorList();
const CodeList& LibraryCallList();

// The description of a code in a list, or null when the list does not name it.
const char* CodeDescription(const CodeList& list, uint8_t code);

}  // namespace info
