#pragma once
// Free functions of the parameter page logic (the rest are methods of TMainForm).
#include <QStringList>

#include "config/identifiers.h"  // ReverseHexBytePairs

// The controls the page/record table reaches, in its order (for checks and tests).
QStringList ParameterPageRowControls();
