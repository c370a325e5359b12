/*
 * Checks the choice of the phase, the exact JSON text and the two changes that a sleep signal can
 * stand for. No bus is needed, since changeForPrepareForSleep is static and the changes are plain
 * values.
 */
#include "tools/powerwatch/CapabilityChange.hpp"

#include "tools/powerwatch/LogindPowerSource.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zentrova::powerwatch {
namespace {

TEST(CapabilityChangeTest, PhaseFollowsTheFlagsThenTheCapabilitiesBefore) {
    struct Case {
        std::uint32_t flags;
        std::uint32_t from;
        std::string_view phase;
    };
    // Bits without a name do not hide a known flag: 0x6 contains 0x2 and gives did-change, 0x5
    // contains 0x1 and gives will-change, but 0x4 alone is unknown. With no flags, from alone
    // decides.
    const Case cases[] = {
        {0x3, 0xF, "did-change"}, // did wins over will
        {0x2, 0x0, "did-change"},  {0x6, 0x0, "did-change"}, {0x1, 0xF, "will-change"},
        {0x5, 0xF, "will-change"}, {0x4, 0x0, "unknown"},    {0x80000000, 0x0, "unknown"},
        {0x0, 0x0, "initial"},     {0x0, 0x5, "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CapabilityChange({c.flags, c.from, 0}).phase(), c.phase)
            << "flags " << c.flags << " from " << c.from;
}

TEST(CapabilityChangeTest, LineIsTheExactFormatWithUnsignedDecimals) {
    EXPECT_EQ(
        CapabilityChange({3, 0, 15}).line(),
        "{\"event\":\"capability-change\",\"phase\":\"did-change\",\"flags\":3,\"from\":0,\"to\":15}\n");
    // With all bits set the did-change bit is set too, hence the phase. A signed format would
    // print -1 here.
    const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(CapabilityChange({max, max, max}).line(),
              "{\"event\":\"capability-change\",\"phase\":\"did-change\",\"flags\":4294967295,"
              "\"from\":4294967295,\"to\":4294967295}\n");
}

TEST(LogindPowerSourceTest, SleepIsAWillChangeToNothingAndWakeADidChangeBackToFull) {
    EXPECT_EQ(
        LogindPowerSource::changeForPrepareForSleep(true).line(),
        "{\"event\":\"capability-change\",\"phase\":\"will-change\",\"flags\":1,\"from\":15,\"to\":0}\n");
    EXPECT_EQ(
        LogindPowerSource::changeForPrepareForSleep(false).line(),
        "{\"event\":\"capability-change\",\"phase\":\"did-change\",\"flags\":2,\"from\":0,\"to\":15}\n");
}

} // namespace
} // namespace zentrova::powerwatch
