#pragma once
// The settings password rule. The password is a station setting: [FUNCTION]
// NEWPASSWORDSTR when ENABLENEWPSD is on, else [FUNCTION] DefaultPassword;
// nothing is compiled in, and an empty setting refuses every text.
#include <QString>

// The longest text the password dialog takes.
constexpr int kPasswordMaxLength = 16;

// The password that the station settings call for (may be empty).
QString ConfiguredPassword();
// True when typed (cut to 16 characters) equals the configured password
// exactly, letter case counting; always false while that password is empty.
bool PasswordMatches(const QString& typed);
