// The serial numbers a run reserves for its ports: in port order from the
// begin, never past the end of the range and never wrapping the counter digits.
#include <gtest/gtest.h>

#include "production/serial_counter.h"

namespace {

// Checks the planning alone, by values: a begin, an end, a mask and a set of ports go in, and the
// numbers given, the ports refused and the next begin come out.
TEST(SerialCounter, PlanGivesEachPortItsOwnNumberWithinTheRange) {
    const struct {
        const char* name;
        const char* begin;
        const char* end;
        // Each '#' marks a counter digit. "ABCDEF" has none, so nothing can be counted, both ports
        // are refused and next stays at the begin.
        const char* mask;
        bool sn16;
        // Bit n stands for port n: 0x82 asks for ports 1 and 7, which get consecutive numbers with
        // no gap for the ports between.
        uint32_t ports;
        std::vector<const char*> given;  // port order, of the ports in `ports`
        uint32_t refused;
        // In the wrap row AB9999 is within the range but is not given, since counting on from it
        // would wrap; next stays there. In the row past the end, next is AB0100, one beyond the
        // end.
        const char* next;
    } cases[] = {
        {"carry", "AB0098", "AB9999", "AB####", false, 0xF, {"AB0098", "AB0099", "AB0100", "AB0101"}, 0, "AB0102"},
        {"past the end", "AB0098", "AB0099", "AB####", false, 0xF, {"AB0098", "AB0099"}, 0xC, "AB0100"},
        {"wrap", "AB9998", "AB9999", "AB####", false, 0xF, {"AB9998"}, 0xE, "AB9999"},
        {"hexadecimal wrap", "ABFE", "ABFF", "AB##", true, 0x5, {"ABFE"}, 0x4, "ABFF"},
        {"no counter digit", "AB0001", "AB9999", "ABCDEF", false, 0x3, {}, 0x3, "AB0001"},
        {"only the ports asked", "AB0001", "AB9999", "AB####", false, 0x82, {"AB0001", "AB0002"}, 0, "AB0003"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The length is 6 for the decimal rows and 4 for the hexadecimal ones, matching texts such
        // as "ABFE".
        const SerialReservation r =
            SerialCounter::Plan({QLatin1String(c.begin), QLatin1String(c.end), QLatin1String(c.mask), 6 - (c.sn16 ? 2 : 0), c.sn16}, c.ports);
        QStringList given;
        for (int n = 0; n < kPortCount; ++n)
            if (r.given & (1u << n)) given << r.serials[n];
        QStringList expected;
        for (const char* s : c.given) expected << QLatin1String(s);
        EXPECT_EQ(given, expected);
        EXPECT_EQ(r.refused, c.refused);
        // No port may be dropped silently: 0x3 given and 0xC refused make up the 0xF asked for.
        EXPECT_EQ(r.given | r.refused, c.ports);
        for (int n = 0; n < kPortCount; ++n) {
            if (r.refused & (1u << n)) {
                EXPECT_TRUE(r.refusedText[n].startsWith(QLatin1String("SN Overflow!"))) << n;
            }
        }
        EXPECT_EQ(r.next, QLatin1String(c.next));
    }
}

}  // namespace
