#pragma once
// Files the system writes for the Linux tool and later reads back to flash:
// each is written whole (through a temporary file) and the SHA-256 of what was
// written is recorded, so a read-back can tell a changed or foreign file.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <array>
#include <cstdint>

// The digests recorded so far, by file (the run start takes a copy for its workers).
using RecordedDigests = QHash<QString, std::array<uint8_t, 32>>;
RecordedDigests RecordedDigestsNow();

// Writes the bytes to path and records their digest; false (and any earlier
// record of the path dropped) when the file cannot be written.
bool WriteRecordedFile(const QString& path, const uint8_t* data, int64_t length);
bool WriteRecordedFile(const QString& path, const QByteArray& data);

// Forgets every recorded digest (the export starts afresh).
void ClearRecordedDigests();

// The recorded digest of path (32 bytes); false when none is recorded.
bool RecordedDigest(const QString& path, uint8_t digest[32]);

enum class RecordedRead {
    Ok,           // read and equal to what was written
    NotRecorded,  // the system has not written this file since its last export
    Missing,      // the file cannot be read
    Changed,      // its bytes differ from what was written
};

// Reads a file the system wrote and checks it against the digest recorded at
// writing. out holds the bytes only for Ok. Safe to call from workers.
RecordedRead ReadRecordedFile(const QString& path, QByteArray& out);
// The same against a copy of the digests (a run's).
RecordedRead ReadRecordedFile(const RecordedDigests& digests, const QString& path, QByteArray& out);
