#pragma once
// The flash database FlashDB\Flash.Set beside the program: its kind, its
// section name, the part lists searched by flash ID, and the record of the
// chosen part.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

constexpr int kFlashRecordFieldCount = 128;  // fields 0 to 68 from the file, the rest 0
constexpr int kFlashRecordFileFields = 69;

struct FlashDatabaseRecord {
    char PartName[64];     // the key: the flash part name, set by the caller
    char SectionName[32];  // the database's name and version
    uint32_t Fields[kFlashRecordFieldCount];
};

// The record of the chosen flash part.
extern FlashDatabaseRecord FlashDbRecord;

// Path of the database in the program folder.
QString FlashDatabasePath();

// 1: the section holds A0 (release database); 2: only B0 (beta database);
// -1: neither; 0: the file or its header line is missing. No message.
int GetFlashDatabaseKind();

// Copies the section name of the database's first line (the characters after
// "[" up to the first "]") into buffer as a terminated text of at most size - 1
// characters. The buffer stays as it was when the file does not open or the
// line holds no "]".
void ReadFlashDatabaseSection(char* buffer, size_t size);

// Reads the record of record.PartName into record.Fields. Missing key:
// "Can't find flash information for %s at %s file"; empty or unusable value:
// "Can't find flash db content for %s at %s file"; both return false with the
// fields cleared.
bool LookupFlashRecord(FlashDatabaseRecord& record);

// Part names of the release list (A0, A1 ...) or the beta list (B0, B1 ...)
// whose record carries the flash ID, in list order. Empty when the database is
// missing or its header is not the database's.
QStringList FindFlashPartsById(const uint8_t id[6], bool releaseList);

// Flash type code of a flash part name (firmware image selection).
int FlashTypeFromPartName(const QString& partName);

// Index of the first word equal to value, or -1 (also for count <= 0).
int FindDwordIndex(const uint32_t* array, int count, uint32_t value);
// Index of the first record of recordSize bytes (at most 512) equal to key, or -1.
int FindRecordIndex(const void* array, int count, const void* key, int recordSize);

// ---- Automatic flash choice from a port's drive ----

// The drive of one port as the automatic choice sees it. The main window
// adapts its port map entry and controller object to it.
class FlashIdSource {
public:
    virtual ~FlashIdSource() = default;
    // An attached controller object whose drive reports an LBA count above 0.
    virtual bool DriveReady() = 0;
    // The 2048-byte flash-ID block (vendor read, argument 0).
    virtual bool ReadFlashIdBlock(uint8_t* block2048) = 0;
    // The 1024-byte drive information block.
    virtual bool ReadDriveInfoBlock(uint8_t* block1024) = 0;
};

// The flash part list CMB_FlashList.
class FlashPartList {
public:
    virtual ~FlashPartList() = default;
    virtual void Clear() = 0;  // text and items
    virtual void Add(const QString& partName) = 0;
    virtual void DropDown() = 0;  // let the operator pick one
};

// Empties the list, adds the parts of the list whose record carries the ID and
// returns their count.
int SearchFlashDatabase(const uint8_t id[6], bool releaseList, FlashPartList& list);

// The flash ID of a drive from its flash-ID block: from the drive information
// block (bytes 240 to 245) when the block carries "QV5520P" at 48, else the
// first of the sixteen 8-byte entries at 48 whose second byte is neither 0 nor
// 0xFF. Falls back to the block's entries when the drive information cannot
// be read, and to all zeros when no entry qualifies.
void FlashIdFromBlock(const uint8_t* block2048, FlashIdSource& source, uint8_t id[6]);

// Chooses the flash part of one port's drive. Shows its own messages.
bool AutoSelectFlashForPort(FlashIdSource& port, FlashPartList& list);

// BTN_AutoSelectFlash: with autoFlash the ports of foundMask from port 0 up
// until one selects a part; otherwise every port of currentMask. ports holds
// twelve entries (null for a port without a drive).
void AutoSelectFlash(FlashIdSource* const ports[12], uint32_t foundMask, uint32_t currentMask, bool autoFlash,
                     FlashPartList& list);
