/*
 * Reads identity, version and table fields at fixed offsets of the MP-information page and returns
 * them as rows. MpInfoRows builds the list, passing the MSID and the unmasked PSID through
 * MaskedSecret unless they are to be revealed. MaskSecretsInPage does the matching job on the raw
 * bytes for a hex dump. It changes the page in place, so rows must be decoded before it runs or
 * from another copy.
 */
#include "info/mp_info_decoder.h"

#include "info/mp_info_fields.h"

#include <algorithm>

namespace info {
namespace {

namespace L = mpinfoview;
// The field offsets count from the image start but the functions get a pointer to the page, so
// both headers must agree on where the page begins.
static_assert(L::kInfoBase == kMpInfoPageOffset && L::kImageBytes == kMpInfoImageBytes);

constexpr uint32_t kTableBytes = 512;   // driving table and flash database: 32 rows of 16 bytes
constexpr uint32_t kTableRowBytes = 16;
constexpr size_t kSecretShownTail = 4;

// A field of the page: its offset from the page start, checked to lie inside the page.
constexpr uint32_t PageOffset(L::Field f) { return f.offset - L::kInfoBase; }
constexpr bool InPage(L::Field f) { return f.offset >= L::kInfoBase && f.end() <= L::kInfoBase + kMpInfoPageBytes; }
// These compile-time checks stand in for range checks at run time: the readers only add an offset,
// so the caller must pass all 2560 bytes. A newly shown field belongs in this list.
static_assert(InPage(L::kKeepBurnInResult) && InPage(L::kChipVersion) && InPage(L::kGradeMixCheck) &&
              InPage(L::kFlashPartName) && InPage(L::kPpid) && InPage(L::kGuid) && InPage(L::kMpIspVersion) &&
              InPage(L::kBootIspA1Version) && InPage(L::kBootIspA2Version) && InPage(L::kLibraryVersion) &&
              InPage(L::kToolVersion) && InPage(L::kPsidMask) && InPage(L::kMsid) && InPage(L::kMaskedPsid) &&
              InPage(L::kDriveSetting));
// The field holds both tables back to back, the driving table in its first 512 bytes and the flash
// database in the rest.
static_assert(L::kDriveSetting.length == 2 * kTableBytes);

const uint8_t* At(const uint8_t* page, L::Field f) { return page + PageOffset(f); }
std::string Text(const uint8_t* page, L::Field f) { return TextValue(At(page, f), f.length); }
std::string YesNo(const uint8_t* page, L::Field f) { return *At(page, f) ? "Yes" : "No"; }

void AddTable(InfoRows& rows, const char* label, const uint8_t* table) {
    for (uint32_t r = 0; r < kTableBytes / kTableRowBytes; ++r) {
        const uint8_t* b = table + r * kTableRowBytes;
        rows.push_back({r == 0 ? label : "",
                        Format("0x%.3X: %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X",
                               r * kTableRowBytes, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10],
                               b[11], b[12], b[13], b[14], b[15])});
    }
}

}  // namespace

std::string UnmaskedPsid(const uint8_t* page) {
    const uint8_t* psid = At(page, L::kMaskedPsid);
    const uint8_t* mask = At(page, L::kPsidMask);
    std::string out;
    for (uint32_t i = 0; i < L::kMaskedPsid.length; ++i) {
        // The mask repeats when it is shorter than the PSID. Equal bytes XOR to 0 and are skipped,
        // so later characters move up and the result can be shorter than the field.
        const char c = char(psid[i] ^ mask[i % L::kPsidMask.length]);
        if (c != 0) out += c;
    }
    return out;
}

std::string MaskedSecret(const std::string& secret) {
    // Showing the tail of such a short secret would show all of it. A longer one such as ABCDEFGH
    // becomes ****EFGH.
    if (secret.size() <= kSecretShownTail) return std::string(secret.size(), '*');
    return std::string(secret.size() - kSecretShownTail, '*') + secret.substr(secret.size() - kSecretShownTail);
}

void MaskSecretsInPage(uint8_t* page) {
    // The PSID as the list shows it, in its own field, with the mask bytes hidden.
    const std::string psid = MaskedSecret(UnmaskedPsid(page));
    uint8_t* masked = page + PageOffset(L::kMaskedPsid);
    std::fill(masked, masked + L::kMaskedPsid.length, uint8_t(0));
    std::copy_n(psid.begin(), std::min<size_t>(psid.size(), L::kMaskedPsid.length), masked);
    uint8_t* mask = page + PageOffset(L::kPsidMask);
    // The mask goes last because the PSID text above was computed from it; with the real mask left
    // in the dump, the original field could not be told from it, but the two belong together.
    std::fill(mask, mask + L::kPsidMask.length, uint8_t('*'));
    // The MSID keeps its last four characters; its padding stays as it is.
    uint8_t* msid = page + PageOffset(L::kMsid);
    // Trailing NULs and blanks are left out first, so that the four visible characters are real
    // ones and not padding.
    size_t end = L::kMsid.length;
    while (end > 0 && (msid[end - 1] == 0 || msid[end - 1] == ' ')) --end;
    // (as the list: a secret of four characters or fewer is hidden whole)
    const size_t hiddenTo = end > kSecretShownTail ? end - kSecretShownTail : end;
    for (size_t i = 0; i < hiddenTo; ++i)
        if (msid[i] != 0 && msid[i] != ' ') msid[i] = '*';
}

InfoRows MpInfoRows(const uint8_t* page, Secrets secrets) {
    auto secret = [secrets](std::string s) { return secrets == Secrets::Revealed ? s : MaskedSecret(s); };
    InfoRows rows = {
        {"Keep RDT Result(Forge R0312A start support)", YesNo(page, L::kKeepBurnInResult)},
        {"Chip Version(Forge R0409A start support)", Format("%.2X", *At(page, L::kChipVersion))},
        {"Check B1x Mixed(Forge R0411A start support)", YesNo(page, L::kGradeMixCheck)},
        {"Flash Part Name", Text(page, L::kFlashPartName)},
        {"ePPID", Text(page, L::kPpid)},
    };
    std::string guid;
    // The GUID is printed in stored byte order, unlike HexValue, which starts at the highest byte.
    for (uint32_t i = 0; i < L::kGuid.length; ++i) guid += Format("%02X", At(page, L::kGuid)[i]);
    rows.push_back({"GUID", guid});
    rows.push_back({"MPISP Version", Text(page, L::kMpIspVersion)});
    rows.push_back({"BootISP A1 Version", Text(page, L::kBootIspA1Version)});
    rows.push_back({"BootISP A2 Version", Text(page, L::kBootIspA2Version)});
    rows.push_back({"SieveTest DLL Version", Text(page, L::kLibraryVersion)});
    rows.push_back({"Forge Version", Text(page, L::kToolVersion)});
    rows.push_back({"MSID", secret(Text(page, L::kMsid))});
    rows.push_back({"PSID", secret(UnmaskedPsid(page))});
    AddTable(rows, "Driving Setting Table", At(page, L::kDriveSetting));
    AddTable(rows, "Flash Database", At(page, L::kDriveSetting) + kTableBytes);
    return rows;
}

}  // namespace info
