// Selecting an account session: refusals before any relay request, the version of a selection, the
// message channel rule, the page window's limits and the one mapping of failures to issues.

#include "app/SessionsWindow/AccountPageWindow.hpp"
#include "app/tests/SelectedAccountTranscriptFixture.hpp"
#include "kit/Models/MessagePage.hpp"
#include "platform/http/URLError.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using platform::Async;
using platform::Json;
using IssueCode = AccountTranscriptIssue::Code;

// Selects sessions on the fixture's relay and compares the issue code that each refusal throws,
// then calls the key, message channel and failure mapping rules directly. `issueOf` drives a
// coroutine to its end and returns the code, or nothing on success; exceptions of other types pass
// through it. The page window tests need neither relay nor keys: they build pages with
// `pageRecord` and `pageOf` and look at what the window keeps and whether it asks for more.
std::optional<IssueCode> issueOf(const std::function<Async<void>()>& body) {
    std::optional<IssueCode> code;
    try {
        test::run(body);
    } catch (const AccountTranscriptIssue& issue) {
        code = issue.code;
    }
    return code;
}

// The selection ends before `issueOf` returns, so capturing the arguments by reference is sound.
std::optional<IssueCode> selectIssue(const SelectedAccountTranscript& channel, std::string id,
                                     std::optional<AccountTranscriptVersion> prior = std::nullopt) {
    return issueOf([&]() -> Async<void> { (void)co_await channel.select(id, prior); });
}

TEST(SelectedAccountTranscriptTest, RefusesBadRequestsBeforeAnyRelayRequest) {
    test::AccountFixture f;
    f.addSession("s1", 7);
    // Matches the session and account of the fixture, so each copy below differs from it in a
    // single part and only that part can cause the refusal.
    AccountTranscriptVersion prior{
        f.account.serverURL, f.account.contentPublicKey, "mac-1", "s1", 7, 3, 0, true, {}};
    auto otherServer = prior;
    otherServer.server = *platform::Url::parse("https://other.test");
    auto otherAccount = prior;
    otherAccount.account = platform::Bytes(32, 9);
    auto otherMachine = prior;
    otherMachine.machine = "mac-2";
    auto otherSession = prior;
    otherSession.id = "s2";
    // A malformed id is unavailable, while a valid id with a prior version from elsewhere is not
    // signed in.
    struct Case {
        std::string id;
        std::optional<AccountTranscriptVersion> prior;
        IssueCode expected;
    } cases[] = {
        {std::string(257, 'a'), {}, IssueCode::unavailable},
        {"", {}, IssueCode::unavailable},
        {"a/b", {}, IssueCode::unavailable},
        {"a b", {}, IssueCode::unavailable},
        {"s1", otherServer, IssueCode::notSignedIn},
        {"s1", otherAccount, IssueCode::notSignedIn},
        {"s1", otherMachine, IssueCode::notSignedIn},
        {"s1", otherSession, IssueCode::notSignedIn},
    };
    for (const auto& c : cases)
        EXPECT_EQ(selectIssue(f.channel(), c.id, c.prior), c.expected) << c.id;
    // Made while still signed in, which shows that the account is looked up at each selection and
    // not when the channel is made.
    auto signedOut = f.channel();
    *f.current = std::nullopt;
    EXPECT_EQ(selectIssue(signedOut, "s1"), IssueCode::notSignedIn);
    *f.current = f.account;
    (*f.current)->token.clear();
    // An account with an empty token is treated like no account at all.
    EXPECT_EQ(selectIssue(signedOut, "s1"), IssueCode::notSignedIn);
    // Counts over the whole test, so none of the refusals above asked the relay for sessions.
    EXPECT_EQ(f.relay->sessionRequests, 0);
    // 256 characters is the longest id accepted; the first case above is one longer.
    EXPECT_TRUE(SelectedAccountTranscript::isValidSessionID(std::string(256, 'Z')));
}

TEST(SelectedAccountTranscriptTest, SelectsASessionOfThisComputerAndRecordsItsVersion) {
    test::AccountFixture f;
    // Taken by reference to the relay's own record, because the expected version repeats its
    // update time and stored key.
    auto& session = f.addSession("s1", 12);
    auto channel = f.channel();
    std::optional<SelectedAccountAccess> access;
    test::run([&]() -> Async<void> { access = co_await channel.select("s1", std::nullopt); });
    ASSERT_TRUE(access);
    AccountTranscriptVersion expected{
        f.account.serverURL,      f.account.contentPublicKey, "mac-1", "s1", 12, 3, session.updatedAt, true,
        session.dataEncryptionKey};
    EXPECT_EQ(access->version, expected);
    EXPECT_EQ(access->metadata.path, "/w/app");
    EXPECT_EQ(f.relay->sessionRequests, 1);
    // The same version as prior is accepted.
    test::run([&]() -> Async<void> { (void)co_await channel.select("s1", expected); });
}

// One session was never added, one names another computer and one names no computer. All three
// give the same code, so a missing machineId is not taken for a match.
TEST(SelectedAccountTranscriptTest, RefusesSessionsThatAreAbsentOrOfAnotherComputer) {
    test::AccountFixture f;
    f.addSession("other", 1, test::AccountFixture::runningMetadata("mac-2"));
    f.addSession("none", 1, Json{{"startedBy", "daemon"}});
    EXPECT_EQ(selectIssue(f.channel(), "missing"), IssueCode::unavailable);
    EXPECT_EQ(selectIssue(f.channel(), "other"), IssueCode::unavailable);
    EXPECT_EQ(selectIssue(f.channel(), "none"), IssueCode::unavailable);
}

TEST(SelectedAccountTranscriptTest, KeysMustComeFromA32ByteSecretThatOwnsTheAccountKey) {
    test::AccountFixture f;
    auto channel = f.channel();
    auto shortSecret = f.account;
    // One byte short of the 32 that a secret needs.
    shortSecret.masterSecret = platform::Bytes(31, 0x41);
    auto foreign = f.account;
    // The right length, but its derived keys do not own the account's content public key, so
    // length alone is not enough.
    foreign.masterSecret = platform::Bytes(32, 0x42);
    auto none = f.account;
    none.masterSecret.reset();
    for (const auto& account : {shortSecret, foreign, none}) {
        try {
            (void)channel.contentKeys(account);
            ADD_FAILURE() << "keys derived";
        } catch (const AccountTranscriptIssue& issue) {
            EXPECT_EQ(issue.code, IssueCode::notSignedIn);
        }
    }
    EXPECT_TRUE(channel.contentKeys(f.account).ownsContentPublicKey(f.account.contentPublicKey));
}

TEST(SelectedAccountTranscriptTest, MessageChannelNeedsARunningIdleDaemonSession) {
    test::AccountFixture f;
    auto running = test::AccountFixture::runningMetadata();
    // Both helpers change a copy, so each case departs from the running metadata in one field
    // only.
    auto without = [&](const char* key) {
        auto m = running;
        m.erase(key);
        return m;
    };
    auto with = [&](const char* key, Json value) {
        auto m = running;
        m[key] = std::move(value);
        return m;
    };
    struct Case {
        const char* name;
        Json metadata;
        // Empty when the record has no agent state, which counts as idle.
        std::optional<Json> agentState;
        bool active;
        bool expected;
    } cases[] = {
        {"running", running, std::nullopt, true, true},
        {"idle state", running, Json{{"controlledByUser", false}}, true, true},
        {"inactive", running, std::nullopt, false, false},
        {"lifecycle absent", without("lifecycleState"), std::nullopt, true, false},
        {"phone started", with("startedBy", "phone"), std::nullopt, true, false},
        {"child", with("parentSessionId", "p"), std::nullopt, true, false},
        {"pending request", running,
         Json{{"requests", {{"r1", {{"tool", "Bash"}, {"arguments", Json::object()}, {"createdAt", 1}}}}}},
         true, false},
        {"current tool", running, Json{{"currentTool", {{"name", "Bash"}, {"startedAt", 1}}}}, true, false},
        {"controlled", running, Json{{"controlledByUser", true}}, true, false},
    };
    for (const auto& c : cases) {
        // Copies the session, so setting `active` stays within this case. The relay's s1 is added
        // anew on each pass.
        auto session = f.addSession("s1", 1, c.metadata, c.agentState);
        session.active = c.active;
        auto crypto = f.crypto("s1");
        auto metadata = crypto.decryptMetadata(session.metadata);
        ASSERT_TRUE(metadata) << c.name;
        EXPECT_EQ(SelectedAccountAccess::messageChannelAvailable(session, *metadata, crypto), c.expected)
            << c.name;
    }
    auto session = f.addSession("s1", 1);
    // This text was not sealed with the session's key. A state that cannot be opened closes the
    // channel, whereas an absent one leaves it open.
    session.agentState = "bm90IHNlYWxlZA==";
    auto crypto = f.crypto("s1");
    EXPECT_FALSE(SelectedAccountAccess::messageChannelAvailable(
        session, *crypto.decryptMetadata(session.metadata), crypto));
}

TEST(SelectedAccountTranscriptTest, MapsEveryFailureToOneIssue) {
    test::AccountFixture f;
    auto channel = f.channel();
    // Takes the failure together with the account that was in use when it happened, and returns
    // the code of the issue thrown in its place. Empty means that something other than an issue
    // came out.
    auto mapped = [&](std::exception_ptr failure,
                      std::optional<UsageAccountContext> inUse) -> std::optional<IssueCode> {
        try {
            channel.rethrowMapped(std::move(failure), inUse);
        } catch (const AccountTranscriptIssue& issue) {
            return issue.code;
        } catch (...) {
        }
        return std::nullopt;
    };
    auto other = f.account;
    // Differs from the current account in its token only, as after a new sign-in during a request.
    other.token = "token-2";
    using kit::SessionCryptoError;
    EXPECT_EQ(mapped(std::make_exception_ptr(AccountTranscriptIssue(IssueCode::removed)), f.account),
              IssueCode::removed);
    EXPECT_EQ(
        mapped(std::make_exception_ptr(SessionCryptoError(SessionCryptoError::Code::unsupportedVersion)),
               f.account),
        IssueCode::newerVersion);
    EXPECT_EQ(
        mapped(std::make_exception_ptr(SessionCryptoError(SessionCryptoError::Code::tombstoned)), f.account),
        IssueCode::removed);
    EXPECT_EQ(mapped(std::make_exception_ptr(SessionCryptoError(SessionCryptoError::Code::decryptionFailed)),
                     f.account),
              IssueCode::unavailable);
    EXPECT_EQ(mapped(std::make_exception_ptr(kit::PeltoAPIError::network(-1009)), f.account),
              IssueCode::offline);
    EXPECT_EQ(
        mapped(std::make_exception_ptr(platform::URLError(platform::URLError::Code::timedOut)), f.account),
        IssueCode::offline);
    // The same network failure gives offline two cases earlier. A changed account goes first,
    // since the failed request belonged to an account no longer in use.
    EXPECT_EQ(mapped(std::make_exception_ptr(kit::PeltoAPIError::network(-1009)), other),
              IssueCode::notSignedIn);
    EXPECT_EQ(mapped(std::make_exception_ptr(kit::PeltoAPIError::http(500)), f.account),
              IssueCode::unavailable);
    EXPECT_EQ(mapped(std::make_exception_ptr(std::runtime_error("x")), f.account), IssueCode::unavailable);
    // Cancellation is passed on as it is and never becomes an issue to show.
    EXPECT_EQ(mapped(std::make_exception_ptr(platform::CancellationError()), f.account), std::nullopt);

    // A relay that is not reachable during the selection: offline.
    f.relay->onSessions = nullptr;
    EXPECT_EQ(selectIssue(channel, "s1"), IssueCode::offline);
}

// `bytes` sets the length of the stored content, which is what the window adds up for its byte
// limit.
kit::SessionMessage pageRecord(const std::string& id, std::int64_t seq, std::size_t bytes = 4) {
    kit::SessionMessage m;
    m.id = id;
    m.seq = seq;
    m.content = {"encrypted", std::string(bytes, 'c')};
    return m;
}

// Both ends are included and the order is ascending: 5 to 9 gives five records.
kit::MessagePage pageOf(std::int64_t from, std::int64_t to, bool hasMore, std::size_t bytes = 4) {
    std::vector<kit::SessionMessage> messages;
    for (auto seq = from; seq <= to; ++seq)
        messages.push_back(pageRecord("m" + std::to_string(seq), seq, bytes));
    return kit::MessagePage(std::move(messages), hasMore);
}

TEST(AccountPageWindowTest, StopsAtTheRecordAndByteLimits) {
    // 1199 records still leave room, so the window continues before its oldest sequence, 2.
    EXPECT_EQ(AccountPageWindow(pageOf(2, 1200, true)).before(), 2);
    // One record more, with the oldest now at sequence 1, ends the paging although the page says
    // there is more.
    EXPECT_EQ(AccountPageWindow(pageOf(1, 1200, true)).before(), std::nullopt);
    EXPECT_EQ(AccountPageWindow(pageOf(5, 9, false)).before(), std::nullopt);
    AccountPageWindow full(pageOf(10, 13, true, 1048576));
    // Four records of 1048576 bytes reach the limit of 4194304 exactly, and reaching it is enough
    // to stop.
    EXPECT_EQ(full.bytes(), 4194304);
    EXPECT_EQ(full.before(), std::nullopt);
    // One byte less per record gives 4194300, four below the limit, so an older page may still be
    // asked for.
    AccountPageWindow almost(pageOf(10, 13, true, 1048575));
    EXPECT_EQ(almost.before(), 10);
    // Past the byte limit an older page adds nothing and stalls the window.
    almost.prepend(pageOf(8, 9, true, 3), 10);
    EXPECT_TRUE(almost.stalled);
    // The older page brings 2 × 3 = 6 bytes where four are left. One of its records would fit, yet
    // neither is taken: a page that does not fit is left out whole.
    EXPECT_EQ(almost.records.size(), 4u);
    EXPECT_EQ(almost.before(), std::nullopt);
}

TEST(AccountPageWindowTest, PrependsOnlyNewOlderRecords) {
    AccountPageWindow window(pageOf(10, 12, true));
    window.prepend(
        kit::MessagePage(
            {pageRecord("m8", 8), pageRecord("m8", 8), pageRecord("m11", 11), pageRecord("m9", 9)}, false),
        10);
    // Of the four records, the second m8 is a duplicate and m11 is not older than 10. The three
    // held records plus m8 and m9 make five.
    ASSERT_EQ(window.records.size(), 5u);
    EXPECT_EQ(window.records[0].id, "m8");
    EXPECT_EQ(window.records[1].id, "m9");
    // Taken over from the older page, which is now the far end of the window.
    EXPECT_FALSE(window.hasMore);
    EXPECT_FALSE(window.stalled);

    AccountPageWindow repeated(pageOf(10, 12, true));
    auto before = repeated;
    // Repeats the records already held, so nothing in it is older than 10.
    repeated.prepend(pageOf(10, 12, false), 10);
    EXPECT_TRUE(repeated.stalled);
    // A page that adds nothing does not change `hasMore` either; its own false is ignored.
    EXPECT_TRUE(repeated.hasMore);
    // A stalled window gives no further starting point, which keeps a reader from asking for the
    // same page again and again.
    EXPECT_EQ(repeated.before(), std::nullopt);
    EXPECT_EQ(repeated.records, before.records);
    // The records are equal, so the difference lies in the stalled mark, which takes part in the
    // comparison.
    EXPECT_NE(repeated, before);
}

} // namespace
} // namespace zentrova::app
