#pragma once
// ISP packages (core 1 followed by core 0 with the packed option table
// embedded), their authenticated form, and the burn-in package: pure builders
// over byte buffers and the writers of the Linux-tool files.
#include <QString>
#include <cstdint>
#include <vector>

struct __SYSTEM_INI;
struct _TestProcedureStruct;

constexpr int kAuthBlockSize = 256;
constexpr int kAuthOffsetCount = 32;
// The authenticated package's tail beyond the package when the block follows it.
constexpr int32_t kAuthTail = 16384;
// Core-0 length above which the block moves into the package.
constexpr int32_t kAuthSmallCore0Limit = 655360;
// The block's place for a large core 0 with a large core 1.
constexpr int32_t kAuthBlockLargeCore1At = 672;

// Patches a core-0 image for a package: the tail block by flash maker, the
// option table (4096 bytes) at length - 65536 and, with ownRevision, the
// image's own revision (8 bytes at 0xFFF0) over the table's revision field.
// False, with nothing changed, when the image is too short to hold the table.
bool PrepareCore0ForPackage(uint8_t* core0, int32_t length, const uint8_t* optionTable, const QString& partName,
                            bool largeCore1, bool ownRevision);

// Core 1 at 0, core 0 right after it.
std::vector<uint8_t> AssembleIspPackage(const uint8_t* core1, int32_t core1Length, const uint8_t* core0,
                                        int32_t core0Length);

// Where the authentication block goes, what is hashed and how long the file is.
struct AuthPlacement {
    int32_t blockAt = 0;
    int32_t hashFrom = 0;
    int32_t hashLength = 0;
    int32_t fileLength = 0;
};
AuthPlacement ChooseAuthPlacement(int32_t core0Length, int32_t packageLength, bool largeCore1);

// Builds the authenticated package in place: grows it to the file length with
// zeros, zeroes the block's place, hashes the range, stores digest byte i at
// block offset offsets[i] of base (a later equal offset overwrites an earlier
// one) and puts the block at its place. digest receives the 32 bytes.
void BuildAuthPackage(std::vector<uint8_t>& package, const AuthPlacement& placement,
                      const uint8_t base[kAuthBlockSize], const uint8_t offsets[kAuthOffsetCount], uint8_t digest[32]);

// True when the buffer holds at least one non-zero byte.
bool HasContent(const uint8_t* data, int32_t length);

// What the package writers take from the station, the configuration and the export.
struct PackageSettings {
    QString partName;                      // the text of CMB_FlashList
    const uint8_t* optionTable = nullptr;  // the packed option table (4096 bytes)
    bool largeCore1 = false;               // the station's large core-1 flag
    bool authenticated = false;            // [OPTION] FWAuthentication and [FWAuth] EnableFWAuth
    bool channelFw2 = false;
    bool noRandomAuthentication = false;
    bool saveSha256 = false;
    uint8_t authOffsets[kAuthOffsetCount] = {};
    bool wdBist = false;  // [OPTION] ShowWDBIST and [RDT] EnableWDBIST
};
// The settings from the station settings and the configuration.
PackageSettings MakePackageSettings(const __SYSTEM_INI& station, const _TestProcedureStruct& procedure,
                                    const QString& partName, const uint8_t* optionTable);

// Writes the ISP packages (plain or authenticated) and their core files into
// "File For Linux Tool" from the core images in "Firmware\". Failures show
// their message and end the writer; files written before stay.
void SaveIspPackagesForLinux(const PackageSettings& settings);
// Writes the burn-in package, "WD_BIST.bin" and the burn-in core files.
void SaveRDTBinForLinux(const PackageSettings& settings);
