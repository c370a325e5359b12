/*
 * Tests how an account document is opened, merged and written back, with an in-memory store in
 * place of the relay and a plain set of ids as the document. A sync reads the entry, opens it with
 * one of the account's two key pairs, merges the local ids into it and writes only when that
 * changes something, expecting the version it read. The tests then inspect the calls the store
 * recorded. Scripted put results play the conflicts, and a hook that runs before each store call
 * lets a test erase the entry or cancel in the middle of a sync.
 */
#include "kit/Prefs/AccountDocument.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/MemoryKeyValueStore.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>

using namespace zentrova::kit;
using zentrova::platform::Async;
using zentrova::platform::Bytes;
using zentrova::platform::ByteView;

namespace {

/// A set of ids as its document: JSON-free so that the test is about sealing and merging only.
struct Marks {
    // Sorted and without duplicates, so equal sets encode to the same text. An id must not contain
    // a comma, which separates ids in the encoded form.
    std::set<std::string> ids;
    friend bool operator==(const Marks&, const Marks&) = default;
};

// A text starting with "bad" throws, which gives the tests a value that opens correctly but whose
// content cannot be read.
Marks decodeMarks(const Bytes& plaintext) {
    Marks marks;
    std::string text(plaintext.begin(), plaintext.end());
    if (text.starts_with("bad"))
        throw std::runtime_error("unreadable document");
    for (std::size_t start = 0; start < text.size();) {
        // For "a,b" the first comma is at 1, giving "a" and a start of 2; no further comma is
        // found, so the end is capped at 3, giving "b" and a start of 4, which ends the loop.
        // Empty text gives an empty set.
        const auto end = std::min(text.find(',', start), text.size());
        marks.ids.insert(text.substr(start, end - start));
        start = end + 1;
    }
    return marks;
}

// Writes the envelope without AccountDocument's help, so a test can choose a wrong format byte, a
// stranger's key or unreadable content one at a time.
std::string seal(std::string_view plaintext, ByteView recipient, std::uint8_t format = 1) {
    Bytes payload{format};
    const Bytes bundle = Box::encrypt(
        ByteView(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()), recipient);
    payload.insert(payload.end(), bundle.begin(), bundle.end());
    return Base64Coding::encode(payload);
}

std::string encodeMarks(const Marks& marks, ByteView recipient) {
    std::string text;
    // The separator goes before every id but the first, which is the form decodeMarks splits
    // again.
    for (const auto& id : marks.ids)
        text += (text.empty() ? "" : ",") + id;
    return seal(text, recipient);
}

AccountDocument::Codec<Marks> codec() {
    return {
        .decode = decodeMarks, .encode = encodeMarks, .merge = [](const Marks& local, const Marks& stored) {
            // The union starts from the stored side and never removes an id. When the local ids
            // are all stored already, the merge equals the stored document and no write is due.
            Marks merged = stored;
            merged.ids.insert(local.ids.begin(), local.ids.end());
            return merged;
        }};
}

class AccountDocumentTest : public ::testing::Test {
protected:
    using Store = zentrova::testing::MemoryKeyValueStore;

    AccountKeys keys{Bytes(32, 0x5A)};
    /// Runs at every read, which then takes a while as the relay's does.
    std::function<void()> onRead;
    std::shared_ptr<Store> transport = fresh();
    zentrova::platform::MainQueue queue;

    std::shared_ptr<Store> fresh() {
        auto store = std::make_shared<Store>();
        // The hook looks up onRead when a call arrives, not when the store is built, so a test can
        // set it afterwards. Calls other than reads pass straight through.
        store->before = [this](const Store::Call& call) -> Async<void> {
            if (call.op != "get" || !onRead)
                co_return;
            onRead();
            // Posting to the executor gives the read a real suspension point, where a cancellation
            // raised by onRead can take effect.
            co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
        };
        return store;
    }
    /// The writes that reached the store: the value and the version it expected.
    std::vector<std::pair<std::string, std::int64_t>> writes() const {
        std::vector<std::pair<std::string, std::int64_t>> out;
        // Refused puts are included, because the store records the call whatever result was
        // scripted for it.
        for (const auto& call : transport->calls())
            if (call.op == "put")
                out.emplace_back(call.value, call.expected);
        return out;
    }

    Marks sync(Marks local, int maxAttempts = 4) {
        Marks result;
        // Drives the queue until the coroutine ends, so the references it captures stay valid
        // throughout. An exception from the sync comes out here, where EXPECT_THROW can see it.
        zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
            result = co_await AccountDocument::sync(local, "zentrova.test.v1", keys, *transport, maxAttempts,
                                                    1, codec());
        });
        return result;
    }
    // Places the entry directly, without a recorded put, so writes() shows only what the sync did.
    // The default 7 is the version a following write should expect.
    void store(std::string value, std::int64_t version = 7) {
        transport->set("zentrova.test.v1", std::move(value), version);
    }
    OpenedAccountDocument<Marks> open(const std::string& value) {
        return AccountDocument::open(value, keys, 1, decodeMarks);
    }
};

// Gives nullopt when nothing was thrown, so comparing with an expected error fails in that case
// too. An exception of another type passes through.
template <typename Error, typename Call>
std::optional<Error> thrown(Call&& call) {
    try {
        call();
    } catch (const Error& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

// The recipient matters beyond opening: sync seals the merged document to the same key again.
TEST_F(AccountDocumentTest, OpenTellsWhichKeyOpenedTheValue) {
    const auto opened = open(seal("a,b", keys.contentKeyPair().publicKey));
    EXPECT_EQ(opened.value, (Marks{{"a", "b"}}));
    EXPECT_EQ(opened.recipient, keys.contentKeyPair().publicKey);
    EXPECT_EQ(open(seal("u", keys.upstreamContentKeyPair().publicKey)).recipient,
              keys.upstreamContentKeyPair().publicKey);
}

TEST_F(AccountDocumentTest, OpenFailures) {
    EXPECT_EQ(thrown<UsageSnapshotCodecError>([&] { open("not base64!"); }),
              UsageSnapshotCodecError::invalidBase64());
    EXPECT_EQ(thrown<UsageSnapshotCodecError>([&] { open(""); }),
              UsageSnapshotCodecError::unsupportedFormat(std::nullopt));
    EXPECT_EQ(thrown<UsageSnapshotCodecError>([&] { open(seal("a", keys.contentKeyPair().publicKey, 2)); }),
              UsageSnapshotCodecError::unsupportedFormat(2));
    // The first of the 40 bytes passes as format 1; the other 39 are refused for their shape,
    // which is a different error from a key that does not fit.
    EXPECT_EQ(thrown<BoxError>([&] { open(Base64Coding::encode(Bytes(40, 1))); }),
              BoxError(BoxError::Code::invalidBundle));
    const AccountKeys stranger(Bytes(32, 0x11));
    // Well formed, but sealed to an account whose keys match neither of our pairs.
    EXPECT_EQ(thrown<BoxError>([&] { open(seal("a", stranger.contentKeyPair().publicKey)); }),
              BoxError(BoxError::Code::authenticationFailed));
    // The box opens here, and the decoder's own exception reaches the caller unchanged.
    EXPECT_THROW(open(seal("bad", keys.contentKeyPair().publicKey)), std::runtime_error);
}

TEST_F(AccountDocumentTest, FirstWriteIsSealedToTheContentKeyWithNoVersion) {
    EXPECT_EQ(sync(Marks{{"a"}}), (Marks{{"a"}}));
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0].second, -1);
    const auto written = open(writes()[0].first);
    EXPECT_EQ(written.value, (Marks{{"a"}}));
    EXPECT_EQ(written.recipient, keys.contentKeyPair().publicKey);
}

TEST_F(AccountDocumentTest, MergesIntoTheStoredDocumentAndKeepsItsKey) {
    store(seal("b", keys.upstreamContentKeyPair().publicKey));
    EXPECT_EQ(sync(Marks{{"a"}}), (Marks{{"a", "b"}}));
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0].second, 7);
    EXPECT_EQ(open(writes()[0].first).recipient, keys.upstreamContentKeyPair().publicKey);

    // Already holding everything: nothing is written.
    transport->clearCalls();
    EXPECT_EQ(sync(Marks{{"b"}}), (Marks{{"a", "b"}}));
    EXPECT_TRUE(writes().empty());
}

TEST_F(AccountDocumentTest, AStoredValueThatDoesNotOpenIsNeverOverwritten) {
    store(seal("b", keys.contentKeyPair().publicKey, 2));
    const auto before = transport->entry("zentrova.test.v1");
    EXPECT_THROW(sync(Marks{{"a"}}), UsageSnapshotCodecError);
    EXPECT_EQ(transport->entry("zentrova.test.v1"), before);
    // Replaces the entry without a put, so the final writes() check covers both failed syncs.
    store(seal("bad", keys.contentKeyPair().publicKey));
    EXPECT_THROW(sync(Marks{{"a"}}), std::runtime_error);
    EXPECT_TRUE(writes().empty());
}

TEST_F(AccountDocumentTest, ConflictsRereadUntilTheAttemptsRunOut) {
    // Zero and negative limits behave as one attempt. Each round needs a fresh store so that its
    // counts start at zero.
    for (const int maxAttempts : {0, -3, 1}) {
        transport = fresh();
        transport->scriptPuts({KeyValuePutResult::versionConflict(std::nullopt)});
        EXPECT_THROW(sync(Marks{{"a"}}, maxAttempts), UsagePublishError) << maxAttempts;
        EXPECT_EQ(transport->count("get"), 1);
        EXPECT_EQ(writes().size(), 1u);
    }

    transport = fresh();
    transport->scriptPuts({KeyValuePutResult::versionConflict(3), KeyValuePutResult::versionConflict(4),
                           KeyValuePutResult::versionConflict(5)});
    EXPECT_THROW(sync(Marks{{"a"}}, 3), UsagePublishError);
    // As many reads as writes: a refused write leads to a new read only while an attempt is left.
    EXPECT_EQ(transport->count("get"), 3);
    EXPECT_EQ(writes().size(), 3u);

    // A conflict that names a version while the fresh read finds nothing: the next write expects it.
    transport = fresh();
    store(seal("b", keys.contentKeyPair().publicKey), 2);
    transport->scriptPuts({KeyValuePutResult::versionConflict(9), KeyValuePutResult::written(10)});
    // Erases the entry during the first put, which expected version 2 and is answered with a
    // conflict naming 9. The second read finds nothing, so "b" is gone from the result and the
    // next write expects 9. The store counts a call before running the hook, hence the comparison
    // with 1. The pointer is raw because a shared one, held by the store's own hook, would keep
    // the store alive forever.
    transport->before = [t = transport.get()](const Store::Call& call) -> Async<void> {
        if (call.op == "put" && t->count("put") == 1)
            t->erase(call.key);
        co_return;
    };
    EXPECT_EQ(sync(Marks{{"a"}}), (Marks{{"a"}}));
    ASSERT_EQ(writes().size(), 2u);
    EXPECT_EQ(writes()[0].second, 2);
    EXPECT_EQ(writes()[1].second, 9);
}

TEST_F(AccountDocumentTest, CancellationDuringTheReadStopsBeforeAnyWrite) {
    boost::asio::cancellation_signal signal;
    // Cancels while the read is under way. Terminal is the kind of cancellation that a coroutine
    // started with co_spawn reacts to by default.
    onRead = [&] { signal.emit(boost::asio::cancellation_type::terminal); };
    std::exception_ptr failure;
    bool done = false;
    // Spawned directly instead of through the fixture's sync(), which offers no place to bind a
    // cancellation slot.
    boost::asio::co_spawn(
        queue.executor(),
        AccountDocument::sync(Marks{{"a"}}, "zentrova.test.v1", keys, *transport, 4, 1, codec()),
        boost::asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e, Marks) {
            failure = e;
            done = true;
        }));
    // The limit turns a sync that never completes into a failed assertion instead of a test that
    // hangs.
    for (int round = 0; round < 100 && !done; ++round)
        queue.drain();
    ASSERT_TRUE(done);
    EXPECT_TRUE(zentrova::platform::isCancellation(failure));
    EXPECT_EQ(transport->count("get"), 1);
    EXPECT_TRUE(writes().empty());
}
