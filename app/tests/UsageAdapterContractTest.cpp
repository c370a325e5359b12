/*
 * Pins down rules that usage adapters share: adding counts that may be unknown, naming the local
 * day of an instant, turning an exception into a short code, and accepting a folder from an
 * environment variable. The tests are independent and keep no state between them.
 */
#include "app/Usage/AdapterEnvironment.hpp"
#include "app/Usage/AdapterError.hpp"
#include "app/Usage/CCUsageError.hpp"
#include "app/Usage/SQLiteReadError.hpp"
#include "app/Usage/UsageAggregation.hpp"
#include "app/Usage/UsageReportError.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;

// Unknown counts are skipped, and the sum is unknown only when no count is known, so an empty list
// gives none rather than 0. A sum past INT64_MAX stays at INT64_MAX.
TEST(UsageAdapterContractTest, SumsOfUnknownCounts) {
    EXPECT_FALSE(UsageAggregation::sum({}));
    EXPECT_FALSE(UsageAggregation::sum({std::nullopt, std::nullopt}));
    EXPECT_EQ(UsageAggregation::sum({std::nullopt, 3, 4}), 7);
    EXPECT_EQ(UsageAggregation::sum({INT64_MAX, 1}), INT64_MAX);
}

TEST(UsageAdapterContractTest, LocalDayFollowsTheCalendarsZone) {
    AdapterEnvironment env;
    env.calendar.timeZoneID = "Asia/Shanghai";
    // 23:30 on 27 September in Shanghai is 15:30 UTC.
    auto at = sys_days(2026y / September / 27) + hours(15) + minutes(30);
    EXPECT_EQ(env.localDay(at), "2026-09-27");
    env.calendar.timeZoneID = "America/Los_Angeles";
    // Los Angeles is at UTC-7 on this date, so 15:30 UTC is 08:30 there. Sixteen hours later it is
    // 00:30 on the 28th; an offset of -8 would still give the 27th.
    EXPECT_EQ(env.localDay(at), "2026-09-27");
    EXPECT_EQ(env.localDay(at + hours(16)), "2026-09-28");
}

TEST(UsageAdapterContractTest, ErrorCodes) {
    struct Case {
        // Held as exception_ptr so that one table can carry unrelated types, even a thrown int.
        std::exception_ptr error;
        const char* code;
    };
    const std::vector<Case> cases{
        {std::make_exception_ptr(AdapterError(AdapterError::Code::sourceLocked)), "source-locked"},
        {std::make_exception_ptr(AdapterError(AdapterError::Code::parseIncompatible)), "parse-incompatible"},
        {std::make_exception_ptr(CCUsageError(CCUsageError::Code::notBundled)), "not-bundled"},
        {std::make_exception_ptr(CCUsageError(CCUsageError::Code::timedOut)), "timeout"},
        {std::make_exception_ptr(CCUsageError(CCUsageError::Code::emptyOutput)), "failed"},
        {std::make_exception_ptr(CCUsageError::exitStatus(3)), "failed"},
        {std::make_exception_ptr(UsageReportError("daily.date")), "parse-incompatible"},
        {std::make_exception_ptr(SQLiteReadError(SQLiteReadError::Code::cannotOpen)), "source-unreadable"},
        {std::make_exception_ptr(SQLiteReadError(SQLiteReadError::Code::locked)), "source-locked"},
        {std::make_exception_ptr(SQLiteReadError(SQLiteReadError::Code::queryFailed)), "parse-incompatible"},
        {std::make_exception_ptr(std::runtime_error("other")), "failed"},
        {std::make_exception_ptr(42), "failed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AdapterError::code(c.error), c.code);
}

TEST(UsageAdapterContractTest, FolderVariablesCountOnlyAsAbsolutePlainPaths) {
    AdapterEnvironment env;
    // A is tidied of doubled slashes, the dot segment and the trailing slash. The relative path,
    // the comma, the line break, the empty value and the unset F each give none.
    env.environment = {{"A", "/x//y/./z/"}, {"B", "relative"}, {"C", "/a,b"}, {"D", "/a\nb"}, {"E", ""}};
    EXPECT_EQ(env.folderVariable("A"), "/x/y/z");
    for (const char* name : {"B", "C", "D", "E", "F"})
        EXPECT_FALSE(env.folderVariable(name)) << name;
}
