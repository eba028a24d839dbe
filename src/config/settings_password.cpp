/*
 * Picks the active password from the station settings and compares typed text with it, refusing
 * everything while it is empty.
 */
#include "config/settings_password.h"

#include "config/system_ini.h"

QString ConfiguredPassword() {
    return SystemIni.ENABLENEWPSD ? SystemIni.NEWPASSWORDSTR : SystemIni.DefaultPassword;
}

bool PasswordMatches(const QString& typed) {
    const QString password = ConfiguredPassword();
    if (password.isEmpty()) return false;
    return typed.left(kPasswordMaxLength) == password;
}
