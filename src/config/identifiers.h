#pragma once
// Identifiers that a run writes into every drive: the NVMe qualified name and
// the PSID/MSID settings of the configuration ([PSID] of Config\<name>.ini).
#include <QString>
#include <cstddef>

// "nqn.<year>-<month>.com.<SubNqnDomainName>:nvm-subsystem-sn-<serial>" with
// the local year and month of the moment of the call. The text is formatted
// into a cleared 256-byte buffer (at most 255 characters) and its characters,
// without a terminating NUL, are copied to dest; never more than destSize
// bytes are written. The serial is read up to its NUL or serialMax bytes.
// Returns the number of characters copied.
size_t MakeNvmeQualifiedName(char* dest, size_t destSize, const char* serial, size_t serialMax);
// The same with the domain word given (a run's copy of the station settings).
size_t MakeNvmeQualifiedName(char* dest, size_t destSize, const char* serial, size_t serialMax,
                             const QString& subNqnDomainName);
// The text itself.
QString NvmeQualifiedName(const QString& serial);

// Reverses a hexadecimal text in place by two-character groups over its first
// min(length rounded down to even, 64) characters ("ABCDEF" becomes "EFCDAB");
// the characters beyond and the terminator stay.
void ReverseHexBytePairs(char* text, int length);

constexpr int kPsidLength = 32;
constexpr int kMsidLength = 16;

// The message of the PSID panel's OK check, empty when the panel may close:
// with the box checked the PSID must have psidLength and the MSID msidLength
// characters; the two complaints are joined by " and \n\r".
QString PsidPanelCheckMessage(bool enabled, const QString& psid, int psidLength, const QString& msid, int msidLength);

struct PsidSettings {
    bool check = false;      // PSIDCheck
    QString psid;            // PSIDInfo
    QString msid;            // MSIDInfo
    bool fromFile = false;   // PSIDFromFile
};

// Writes the settings into TestProcedure and into [PSID] of the configuration
// <name> (PSIDCheck, PSIDInfo, MSIDInfo, PSIDFromFile, in this order). A name
// that names no file of the Config folder changes nothing. False when nothing
// was changed or a write was refused (the error has been shown).
bool SavePsidSettings(const QString& name, const PsidSettings& settings);

// A secret for texts that may reach a log or a dump: its last four characters
// at most, the rest as '*' (a secret of four characters or fewer is all '*').
QString MaskedSecret(const QString& secret);
