#pragma once
// Free functions of the parameter page logic (the rest are methods of TMainForm).
#include <QStringList>

// Reverses a hexadecimal text in place by two-character groups over its first
// min(length rounded down to even, 64) characters ("ABCDEF" becomes "EFCDAB");
// the characters beyond and the terminator stay.
void ReverseHexBytePairs(char* text, int length);

// The controls the page/record table reaches, in its order (for checks and tests).
QStringList ParameterPageRowControls();
