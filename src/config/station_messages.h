#pragma once
// The error, warning and information boxes of the station files and the flash
// database ("Error" 16, "WARNING" 48, "INFORMATION" 64, one OK button).
#include <QString>

#include "platform/messages.h"

inline void ShowStationError(const QString& text) { plat::PresentMessage(QStringLiteral("Error"), text, 16); }
inline void ShowStationWarning(const QString& text) { plat::PresentMessage(QStringLiteral("WARNING"), text, 48); }
inline void ShowStationInformation(const QString& text) {
    plat::PresentMessage(QStringLiteral("INFORMATION"), text, 64);
}
