#pragma once
// The serial counter of the production runs: the begin serial number that the
// next drive gets under the rule "increase" (SNRULE 0 with ISP or burn-in
// programming). A run reserves its numbers before any drive is programmed: each
// port of the run, in port order, gets the next number; a port whose number
// would pass the end of the range, or whose successor would wrap the counter
// digits of the mask to zero, is refused instead; the begin after the last
// number given is saved into the configuration file (one key, atomically, read
// back) before the run may start. So no number is given twice, whatever fails
// later. The parameter page shows the counter; the run start takes its begin,
// end and mask from what the page shows (checked there by the range check).
#include <QString>
#include <cstdint>

#include "production/port_map_entry.h"

// What a run's ports are numbered from.
struct SerialRange {
    QString begin;  // the next serial number to give
    QString end;    // the last serial number of the range
    QString mask;   // "#" marks the counter digits
    int length = 20;  // the configuration's serial-number length
    bool sn16 = false;  // hexadecimal counter digits
};

// The begin, end and mask of the configuration record, with its length and
// the station's counter kind.
SerialRange RecordSerialRange();

// The numbers of one run.
struct SerialReservation {
    QString serials[kPortCount];    // the number of each port that got one
    uint32_t given = 0;             // ports with a number
    uint32_t refused = 0;           // ports refused: no number is left for them
    QString refusedText[kPortCount];
    QString next;                   // the begin after the run
};

// The line-host code and port status of a port refused because the range has
// no number left for it.
inline constexpr uint8_t kSerialRangeUsedUpCode = 0xEC;
// The line-host code of a start refused because its numbers cannot be saved.
inline constexpr uint8_t kSerialNotSavedCode = 0xED;

class SerialCounter {
public:
    // The numbers of the ports in `ports` (bit n: port n), in port order.
    static SerialReservation Plan(const SerialRange& range, uint32_t ports);

    // Plans the run's numbers and saves the begin after them as the
    // configuration's SERIALBEGIN. False, with nothing reserved and the reason
    // in error, when the save fails: the run must not start.
    bool Reserve(const SerialRange& range, uint32_t ports, const QString& configPath, QString* error);
    // Forgets the reservation (a run without the counter).
    void Clear() { current_ = SerialReservation{}; reserved_ = false; }

    bool Reserved() const { return reserved_; }
    const SerialReservation& Current() const { return current_; }
    // The port's reserved number; empty when it has none.
    QString SerialFor(int port) const;
    // The begin the next run starts from (valid while Reserved()).
    QString Next() const { return current_.next; }

private:
    SerialReservation current_;
    bool reserved_ = false;
};
