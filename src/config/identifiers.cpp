/*
 * Builds the NVMe qualified name from the local date, a domain word and a serial, turns
 * hexadecimal text around by bytes, and checks, stores and masks the PSID and MSID texts. The name
 * functions end in the five-argument MakeNvmeQualifiedName, which works on raw character buffers.
 * SavePsidSettings updates the global TestProcedure before it writes the same values to the ini
 * file.
 */
#include "config/identifiers.h"

#include <QDate>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini_file.h"

size_t MakeNvmeQualifiedName(char* dest, size_t destSize, const char* serial, size_t serialMax) {
    return MakeNvmeQualifiedName(dest, destSize, serial, serialMax, SystemIni.SubNqnDomainName);
}

size_t MakeNvmeQualifiedName(char* dest, size_t destSize, const char* serial, size_t serialMax,
                             const QString& subNqnDomainName) {
    if (!dest || destSize == 0) return 0;
    const QDate today = plat::clock().LocalNow().date();
    const QByteArray domain = plat::To8Bit(subNqnDomainName.left(255));
    // The bounded length lets a fixed-width field without a NUL serve as the serial; a null serial
    // gives an empty one.
    const QByteArray sn = serial ? QByteArray(serial, static_cast<qsizetype>(strnlen(serial, serialMax))) : QByteArray();
    char text[256] = {};
    std::snprintf(text, sizeof text, "nqn.%d-%02d.com.%s:nvm-subsystem-sn-%s", today.year(), today.month(),
                  domain.constData(), sn.constData());
    // No room is kept for a NUL, so a caller that wants a terminated text clears the buffer and
    // passes one byte less, as NvmeQualifiedName does with 255 of 256.
    const size_t n = std::min(std::strlen(text), destSize);
    std::memcpy(dest, text, n);
    return n;
}

QString NvmeQualifiedName(const QString& serial) {
    char text[256] = {};
    const QByteArray sn = plat::To8Bit(serial);
    MakeNvmeQualifiedName(text, sizeof text - 1, sn.constData(), static_cast<size_t>(sn.size()));
    return plat::From8Bit(text);
}

void ReverseHexBytePairs(char* text, int length) {
    if (!text || length <= 0) return;
    const int n = std::min(length & ~1, 64);
    char out[64];
    for (int i = 0; i < n; i += 2) {
        // For "ABCDEF" n is 6: i = 0 takes "EF", i = 2 "CD" and i = 4 "AB", each pair keeping its
        // inner order.
        out[i] = text[n - 2 - i];
        out[i + 1] = text[n - 1 - i];
    }
    std::memcpy(text, out, size_t(n));
}

QString PsidPanelCheckMessage(bool enabled, const QString& psid, int psidLength, const QString& msid, int msidLength) {
    if (!enabled) return QString();
    QString message;
    if (psid.size() != psidLength) message = QStringLiteral("PSID have to be %1 characters").arg(psidLength);
    if (msid.size() != msidLength) {
        if (!message.isEmpty()) message += QStringLiteral(" and \n\r");
        message += QStringLiteral("MSID have to be %1 characters").arg(msidLength);
    }
    return message;
}

bool SavePsidSettings(const QString& name, const PsidSettings& settings) {
    const QString path = ConfigFilePath(name);
    if (path.isEmpty()) return false;
    TestProcedure.PSIDCheck = settings.check ? 1 : 0;
    TestProcedure.PSIDInfo = settings.psid;
    TestProcedure.MSIDInfo = settings.msid;
    TestProcedure.PSIDFromFile = settings.fromFile ? 1 : 0;
    plat::IniFile ini(path);
    plat::IniBatch batch(ini);  // one rewrite of the file for the whole save
    const QString section = QStringLiteral("PSID");
    // In quotes: the file keeps leading and trailing blanks of the texts (the
    // read takes the one pair off again).
    auto quoted = [](const QString& t) { return QLatin1Char('"') + t + QLatin1Char('"'); };
    // The chain stops at the first refused write, and Commit is then not reached.
    return ini.WriteBool(section, QStringLiteral("PSIDCheck"), settings.check) &&
           ini.WriteString(section, QStringLiteral("PSIDInfo"), quoted(settings.psid)) &&
           ini.WriteString(section, QStringLiteral("MSIDInfo"), quoted(settings.msid)) &&
           ini.WriteBool(section, QStringLiteral("PSIDFromFile"), settings.fromFile) && batch.Commit();
}

QString MaskedSecret(const QString& secret) {
    // Without this case a secret of exactly four characters would be shown whole.
    if (secret.size() <= 4) return QString(secret.size(), QLatin1Char('*'));
    return QString(secret.size() - 4, QLatin1Char('*')) + secret.right(4);
}
