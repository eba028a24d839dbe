#include "production/mp_flow_support.h"

#include <gtest/gtest.h>

#include <QString>
#include <cstring>
#include <string>

namespace {

// The block as the drive expects it: PSID at 0 (32 bytes), MSID at 32 (16 bytes), zeros.
TEST(PsidMsidBlock, HoldsThePsidThenTheMsidAndZeros) {
    char psid[64];
    std::memset(psid, 'P', sizeof psid);  // bytes past the 32 the block takes
    std::memcpy(psid, "0123456789abcdefghijklmnopqrstuv", 32);
    const struct {
        const char* msid;
        std::string sent;  // the 16 MSID bytes of the block
    } cases[] = {
        {"MSID0123456789AB", "MSID0123456789AB"},
        {"MSID0123456789ABCDEF", "MSID0123456789AB"},  // cut to 16
        {"SHORT", std::string("SHORT") + std::string(11, '\0')},
        {"", std::string(16, '\0')},
    };
    for (const auto& c : cases) {
        uint8_t block[512];
        std::memset(block, 0xEE, sizeof block);
        mpflow::BuildPsidMsidBlock(block, psid, QString::fromLatin1(c.msid));
        uint8_t expected[512] = {};
        std::memcpy(expected, "0123456789abcdefghijklmnopqrstuv", 32);
        std::memcpy(expected + 32, c.sent.data(), 16);
        EXPECT_EQ(std::memcmp(block, expected, sizeof block), 0) << c.msid;
    }
}

TEST(PsidMsidBlock, WithoutAControllerNothingIsWritten) {
    char psid[64] = {};
    EXPECT_EQ(mpflow::WritePsidMsid(nullptr, psid, QStringLiteral("MSID")), -1);
}

}  // namespace
