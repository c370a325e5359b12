/*
 * Exercises the in-memory keychain through its add, list, read, update and remove calls. One test
 * follows a small set of records to show which fields tell them apart and how a query with fewer
 * fields matches more of them. The other scripts failures and checks that they leave both the
 * stored records and the caller's output alone.
 */
#include "platform/keychain/InMemoryKeychainBackend.hpp"

#include <gtest/gtest.h>

using namespace zentrova::platform;
using Op = InMemoryKeychainBackend::Operation;

namespace {

KeychainRecord memoryRecord(std::string account, std::optional<std::string> group = std::nullopt,
                            bool dp = false) {
    KeychainRecord r;
    r.service = "svc";
    r.account = std::move(account);
    r.accessGroup = std::move(group);
    r.dataProtection = dp;
    r.data = {1};
    return r;
}

} // namespace

TEST(InMemoryKeychainBackendTest, MatchesByServiceAccountGroupAndKeychain) {
    InMemoryKeychainBackend keychain;
    // Access group and keychain kind are part of a record's identity, so only the exact repeat is
    // a duplicate and four records end up stored.
    EXPECT_EQ(keychain.add(memoryRecord("a")), KeychainStatus::success);
    EXPECT_EQ(keychain.add(memoryRecord("a")), KeychainStatus::duplicateItem);
    EXPECT_EQ(keychain.add(memoryRecord("a", "group")), KeychainStatus::success);
    EXPECT_EQ(keychain.add(memoryRecord("a", std::nullopt, true)), KeychainStatus::success);
    EXPECT_EQ(keychain.add(memoryRecord("b")), KeychainStatus::success);

    std::vector<KeychainRecord> found;
    EXPECT_EQ(keychain.list({"svc"}, &found), KeychainStatus::success);
    EXPECT_EQ(found.size(), 3u); // the file-based keychain only
    // The same vector is passed again without clearing: sizes of 3, 2 and 1 hold only if list
    // replaces its contents.
    EXPECT_EQ(keychain.list({"svc", "a"}, &found), KeychainStatus::success);
    EXPECT_EQ(found.size(), 2u); // any access group
    EXPECT_EQ(keychain.list({"svc", "a", "group"}, &found), KeychainStatus::success);
    EXPECT_EQ(found.size(), 1u);
    EXPECT_EQ(keychain.list({"other"}, &found), KeychainStatus::itemNotFound);

    auto changes = KeychainChanges::newData({7});
    changes.label = "L";
    EXPECT_EQ(keychain.update({"svc", "b"}, changes), KeychainStatus::success);
    KeychainRecord b;
    EXPECT_EQ(keychain.read({"svc", "b"}, &b), KeychainStatus::success);
    EXPECT_EQ(b.data, std::vector<std::uint8_t>{7});
    EXPECT_EQ(b.label, "L");
    EXPECT_EQ(keychain.update({"svc", "zz"}, {}), KeychainStatus::itemNotFound);

    // One call removes both file-based "a" records, with and without a group. Of the four, "b" and
    // the data protection "a" remain.
    EXPECT_EQ(keychain.remove({"svc", "a"}), KeychainStatus::success);
    EXPECT_EQ(keychain.records().size(), 2u);
    EXPECT_EQ(keychain.remove({"svc", "a"}), KeychainStatus::itemNotFound);
}

TEST(InMemoryKeychainBackendTest, ScriptedStatusesAnswerInOrder) {
    InMemoryKeychainBackend keychain;
    keychain.failNext(Op::add, KeychainStatus::notAvailable);
    keychain.failNext(Op::add, KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(keychain.add(memoryRecord("a")), KeychainStatus::notAvailable);
    EXPECT_EQ(keychain.add(memoryRecord("a")), KeychainStatus::interactionNotAllowed);
    // The two scripted failures stored nothing, or this add would report a duplicate.
    EXPECT_EQ(keychain.add(memoryRecord("a")), KeychainStatus::success);
    // Unlike failNext, this status holds for further calls until failAll is given success.
    keychain.failAll(KeychainStatus::notAvailable);
    KeychainRecord out;
    out.account = "untouched";
    EXPECT_EQ(keychain.read({"svc", "a"}, &out), KeychainStatus::notAvailable);
    EXPECT_EQ(out.account, "untouched");
    keychain.failAll(KeychainStatus::success);
    EXPECT_EQ(keychain.read({"svc", "a"}, &out), KeychainStatus::success);
    // Calls answered with a scripted failure count too: two failed adds and one that succeeded.
    EXPECT_EQ(keychain.callCount(Op::add), 3u);
}
