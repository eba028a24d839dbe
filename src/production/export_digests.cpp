/*
 * Each file is written whole and its SHA-256 is then kept under the file's normalised path; a
 * later read hashes the bytes again and compares them with that entry. One mutex guards the shared
 * map and is held only around map access, so disk access and hashing run outside it. Readers check
 * against the live map or against a snapshot from RecordedDigestsNow, and both ways end in
 * ReadAgainst.
 */
#include "production/export_digests.h"

#include <QHash>
#include <array>
#include <cstring>
#include <mutex>

#include "hardware/sha256.h"
#include "platform/files.h"

namespace {

using Digest = std::array<uint8_t, 32>;

std::mutex g_mutex;
RecordedDigests g_digests;

// One key per file whatever the spelling of its path.
QString Key(const QString& path) { return plat::NativePath(path); }

Digest DigestOf(const uint8_t* data, int64_t length) {
    Digest d{};
    Sha256Digest(data, static_cast<uint32_t>(length), d.data());
    return d;
}

}  // namespace

bool WriteRecordedFile(const QString& path, const uint8_t* data, int64_t length) {
    // Null data is refused even at length 0, and this return comes before the record of the path
    // is touched.
    if (!data || length < 0 || length > 0x7FFFFFFF) return false;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
    return WriteRecordedFile(path, bytes);
}

bool WriteRecordedFile(const QString& path, const QByteArray& data) {
    const QString key = Key(path);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Dropped before the write, so a reader that comes during the replacement, or after it
        // failed, gets NotRecorded instead of a comparison with the old digest.
        g_digests.remove(key);
    }
    if (!plat::WriteWholeFileAtomic(path, data)) return false;
    const Digest d = DigestOf(reinterpret_cast<const uint8_t*>(data.constData()), data.size());
    std::lock_guard<std::mutex> lock(g_mutex);
    g_digests.insert(key, d);
    return true;
}

void ClearRecordedDigests() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_digests.clear();
}

bool RecordedDigest(const QString& path, uint8_t digest[32]) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_digests.constFind(Key(path));
    if (it == g_digests.constEnd()) return false;
    std::memcpy(digest, it->data(), 32);
    return true;
}

RecordedDigests RecordedDigestsNow() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_digests;
}

namespace {

RecordedRead ReadAgainst(const uint8_t expected[32], const QString& path, QByteArray& out) {
    QByteArray bytes;
    if (!plat::ReadWholeFile(path, bytes)) return RecordedRead::Missing;
    const Digest actual = DigestOf(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
    if (std::memcmp(actual.data(), expected, 32) != 0) return RecordedRead::Changed;
    // Handed over only after the match; both callers cleared out first, so on any other result it
    // stays empty.
    out = bytes;
    return RecordedRead::Ok;
}

}  // namespace

RecordedRead ReadRecordedFile(const QString& path, QByteArray& out) {
    out.clear();
    uint8_t expected[32];
    if (!RecordedDigest(path, expected)) return RecordedRead::NotRecorded;
    return ReadAgainst(expected, path, out);
}

RecordedRead ReadRecordedFile(const RecordedDigests& digests, const QString& path, QByteArray& out) {
    out.clear();
    const auto it = digests.constFind(Key(path));
    if (it == digests.constEnd()) return RecordedRead::NotRecorded;
    return ReadAgainst(it->data(), path, out);
}
