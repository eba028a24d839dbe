#include "production/serial_counter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "config/serial_rules.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/checksum_helpers.h"
#include "platform/debug_output.h"
#include "platform/files.h"

namespace {

QString PassesEndText(const QString& serial, const QString& end) {
    return QStringLiteral("SN Overflow! The serial number %1 would pass the end SN %2: "
                          "the port is not started, please check SN setting!")
        .arg(serial, end);
}

QString WrapsText(const QString& serial) {
    return QStringLiteral("SN Overflow! No serial number after %1: its counter digits would wrap to zero, "
                          "the port is not started, please check SN setting!")
        .arg(serial);
}

}  // namespace

SerialRange RecordSerialRange() {
    SerialRange r;
    r.begin = FieldText(TestProcedure.SERIALBEGIN);
    r.end = FieldText(TestProcedure.SERIALEND);
    r.mask = FieldText(TestProcedure.SERIALMASK);
    r.length = BoundedSerialLength(int(std::clamp<int64_t>(int64_t(TestProcedure.SNINDEX) + 4, 0, kMaxSerialLength)));
    r.sn16 = SystemIni.SN16 != 0;
    return r;
}

SerialReservation SerialCounter::Plan(const SerialRange& range, uint32_t ports) {
    SerialReservation r;
    const int length = BoundedSerialLength(range.length);
    char current[32] = {};
    char mask[32] = {};
    const QByteArray b = plat::To8Bit(range.begin.left(length));
    const QByteArray m = plat::To8Bit(range.mask.left(31));
    std::memcpy(current, b.constData(), size_t(b.size()));
    std::memcpy(mask, m.constData(), size_t(m.size()));
    QString usedUp;  // once no number is left, none is left for the later ports
    for (int n = 0; n < kPortCount; ++n) {
        if (!(ports & (1u << n))) continue;
        const QString serial = plat::From8Bit(current);
        if (usedUp.isEmpty() && !CompareSerialRange(serial, range.end, length))
            usedUp = PassesEndText(serial, range.end.left(length));
        char next[32] = {};
        std::memcpy(next, current, sizeof next);
        if (usedUp.isEmpty() && !IncreaseMaskedSerialNoWrap(range.sn16, next, mask)) usedUp = WrapsText(serial);
        if (!usedUp.isEmpty()) {
            r.refused |= 1u << n;
            r.refusedText[n] = usedUp;
            continue;
        }
        r.serials[n] = serial;
        r.given |= 1u << n;
        std::memcpy(current, next, sizeof current);
    }
    r.next = plat::From8Bit(current);
    return r;
}

bool SerialCounter::Reserve(const SerialRange& range, uint32_t ports, const QString& configPath, QString* error) {
    Clear();
    SerialReservation planned = Plan(range, ports);
    if (planned.given != 0) {
        QString why;
        const bool saved = !configPath.isEmpty() && SaveConfigSerialBegin(configPath, planned.next, &why);
        if (!saved) {
            if (why.isEmpty()) why = QStringLiteral("no configuration is chosen to keep the next begin SN");
            if (error) *error = why;
            plat::OutputDebugText(QStringLiteral("[Serial] the numbers from %1 are not reserved: %2").arg(range.begin, why));
            return false;
        }
        plat::OutputDebugText(QStringLiteral("[Serial] %1 number(s) reserved from %2, next begin %3 saved")
                                  .arg(std::popcount(planned.given))
                                  .arg(range.begin, planned.next));
    }
    current_ = planned;
    reserved_ = true;
    return true;
}

QString SerialCounter::SerialFor(int port) const {
    if (!reserved_ || port < 0 || port >= kPortCount) return QString();
    return current_.serials[port];
}
