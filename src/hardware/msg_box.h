#pragma once
// The message helpers that every layer calls. They go through
// plat::PresentMessage, so a test sink sees every box; the window installs the
// message form (mainwindow/dialogs/msg_box.h) as the default presenter.
#include <QString>

// Boxes with the caption "Error" (flags 16), "WARNING" (48) or "INFORMATION"
// (64) and one OK button, centred on the screen.
void ShowError(const QString& text);
void ShowWarning(const QString& text);
void ShowInformation(const QString& text);
void ShowError(const char* text);
void ShowWarning(const char* text);
void ShowInformation(const char* text);
