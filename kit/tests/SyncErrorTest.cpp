// The sync engine's errors: each case's fixed English description, and equality by case and message.

#include "kit/Sync/SyncError.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

TEST(SyncErrorTest, EachCaseDescribesItselfInFixedEnglish) {
    using C = SyncError::Code;
    struct Case {
        SyncError error;
        std::string description;
    } cases[] = {
        {SyncError::directoryListingUnavailable("File is unavailable"), "File is unavailable"},
        {SyncError::of(C::sessionUnavailable), "Session is unavailable"},
        {SyncError::of(C::machineUnavailable), "Machine is unavailable"},
        {SyncError::of(C::approvalUnavailable), "Approval is unavailable"},
        {SyncError::of(C::invalidSpawnResult), "Invalid spawn result"},
        {SyncError::of(C::metadataUndecryptable),
         "Session data could not be read safely; the change was skipped to protect it"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.description);
        EXPECT_EQ(std::string(c.error.what()), c.description);
    }
}

TEST(SyncErrorTest, EqualityComparesTheCaseAndAListingFailuresMessage) {
    using C = SyncError::Code;
    EXPECT_EQ(SyncError::of(C::machineUnavailable), SyncError::of(C::machineUnavailable));
    EXPECT_NE(SyncError::of(C::machineUnavailable), SyncError::of(C::sessionUnavailable));
    EXPECT_EQ(SyncError::directoryListingUnavailable("a"), SyncError::directoryListingUnavailable("a"));
    EXPECT_NE(SyncError::directoryListingUnavailable("a"), SyncError::directoryListingUnavailable("b"));
    // A copy thrown and caught keeps its description.
    try {
        throw SyncError::directoryListingUnavailable("gone");
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "gone");
    }
}

} // namespace
} // namespace zentrova::kit
