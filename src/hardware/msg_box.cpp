#include "hardware/msg_box.h"

#include "platform/messages.h"

// Each helper hands a fixed caption and flag value to plat::PresentMessage; the const char* forms
// first decode their text as Latin-1, one character per byte, then call the QString forms.
void ShowError(const QString& text) { plat::PresentMessage(QStringLiteral("Error"), text, 16); }
void ShowWarning(const QString& text) { plat::PresentMessage(QStringLiteral("WARNING"), text, 48); }
void ShowInformation(const QString& text) { plat::PresentMessage(QStringLiteral("INFORMATION"), text, 64); }
void ShowError(const char* text) { ShowError(QString::fromLatin1(text)); }
void ShowWarning(const char* text) { ShowWarning(QString::fromLatin1(text)); }
void ShowInformation(const char* text) { ShowInformation(QString::fromLatin1(text)); }
