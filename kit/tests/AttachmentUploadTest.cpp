/*
 * Drives the chunked upload of attachment bytes against a scripted transport and a hand-moved
 * clock, so retries, deadlines and cancellation run without real waiting. The fixture's upload()
 * runs AttachmentUpload::chunks to its end on the fixture's own queue, and tests then compare the
 * returned refs, the transport's recorded calls, the progress reports and the process-wide
 * transfer statistics. A checkpoint links one run to the next: it holds the refs of finished
 * chunks, which a later run skips. The tests without the fixture check the policy arithmetic, the
 * sorting of errors and the sealed marker that ties a checkpoint to its session and key.
 */
#include "kit/Files/AttachmentUpload.hpp"

#include "kit/Crypto/KeyLabels.hpp"
#include "kit/Crypto/SecretBox.hpp"
#include "kit/Files/AttachmentChunk.hpp"
#include "kit/Files/TerminalAttachmentTransferError.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "kit/Wire/PeltoTransferStats.hpp"
#include "kit/tests/ScriptedAttachmentTransport.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/ThrownCode.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Async;
using zentrova::platform::Bytes;
using zentrova::platform::CancellationError;
using zentrova::platform::ManualClock;
using zentrova::platform::ManualSleeper;
using zentrova::platform::URLError;
using zentrova::testing::thrownCode;
using namespace std::chrono_literals;
using Call = ScriptedAttachmentTransport::Call;

namespace {

// A full chunk is 8'388'608 bytes of plaintext; sealing adds 40 bytes, which gives the 8'388'648
// expected in the tests below.
constexpr std::size_t mib8 = AttachmentChunk::plainBytes;
using Step = std::pair<std::int64_t, std::int64_t>;

class AttachmentUploadTest : public ::testing::Test {
protected:
    // The statistics are one object shared by the whole process, so without this reset the retry
    // counts would include those of earlier tests.
    void SetUp() override { PeltoTransferStats::shared().reset(); }

    // Hands out pointers into the fixture, so the result must not be used after the clock and
    // sleeper are gone.
    AttachmentTiming timing() { return {&clock, &sleeper}; }

    /// Runs the upload to its end; the failure, if any, is rethrown.
    std::vector<std::string> upload(const Bytes& data, std::shared_ptr<AttachmentUploadCheckpoint> checkpoint,
                                    std::optional<AttachmentUploadPolicy> policy = std::nullopt) {
        std::vector<std::string> refs;
        zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
            refs = co_await AttachmentUpload::chunks(
                data, "s1", crypto, transport, checkpoint, policy,
                [this](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); },
                timing());
        });
        return refs;
    }
    // Returns the error as an exception_ptr, so a test can rethrow it to read its code or compare
    // its identity with the error it scripted.
    std::exception_ptr uploadFailure(const Bytes& data,
                                     std::shared_ptr<AttachmentUploadCheckpoint> checkpoint,
                                     std::optional<AttachmentUploadPolicy> policy = std::nullopt) {
        try {
            upload(data, std::move(checkpoint), policy);
        } catch (...) {
            return std::current_exception();
        }
        // The ASSERT macros return void and so cannot be used in a function with a result; this
        // records the failure and lets the function return.
        ADD_FAILURE() << "the upload succeeded";
        return nullptr;
    }

    zentrova::platform::MainQueue queue;
    // Must stay declared above the sleeper, whose initializer takes the clock: members are built
    // in declaration order.
    ManualClock clock;
    // Retry waits pass at once (moving the clock); a deadline stays put unless a test advances it.
    ManualSleeper sleeper{clock, 5s};
    ScriptedAttachmentTransport transport;
    SessionCrypto crypto = cryptoOf(0x11);
    // Grows across uploads in the same test, so a test that runs several clears it in between.
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
};

std::exception_ptr http(int status) {
    return std::make_exception_ptr(PeltoAPIError::http(status));
}

} // namespace

TEST(AttachmentUploadPolicyTest, ClampsAndSizesByTheBytesMoved) {
    // Each argument lies below its minimum: 0 attempts become 1, a 0 ms deadline becomes 1 ms, and
    // a negative backoff becomes 0.
    const AttachmentUploadPolicy clamped(0, std::chrono::milliseconds(0), std::chrono::milliseconds(-3));
    EXPECT_EQ(clamped.maxAttempts, 1);
    EXPECT_EQ(clamped.deadline, std::chrono::milliseconds(1));
    EXPECT_EQ(clamped.backoff, std::chrono::milliseconds(0));

    struct Row {
        std::int64_t bytes;
        std::int64_t sizedMs;
        std::int64_t blobMs;
    };
    // The rows fit one slope, 1 ms per 100 bytes, on two bases. The deadline is 60'000 ms plus
    // that, held between 90'000 and 1'200'000; the blob timeout is 15'000 ms plus that, held
    // between 25'000 and 300'000. So 8'388'648 bytes give 83'886 ms, hence 143'886 and 98'886.
    // 3'000'000 and 114'000'000 bytes land exactly on the deadline's two limits, while the
    // negative and the largest sizes must clamp without overflowing.
    for (auto row : {Row{0, 90'000, 25'000}, Row{1'000'000, 90'000, 25'000}, Row{3'000'000, 90'000, 45'000},
                     Row{8'388'648, 143'886, 98'886}, Row{26'214'400, 322'144, 277'144},
                     Row{28'500'000, 345'000, 300'000}, Row{114'000'000, 1'200'000, 300'000},
                     Row{500'000'000, 1'200'000, 300'000}, Row{-5, 90'000, 25'000},
                     Row{std::numeric_limits<std::int64_t>::max(), 1'200'000, 300'000}}) {
        const auto policy = AttachmentUploadPolicy::sized(row.bytes);
        EXPECT_EQ(policy.maxAttempts, 3) << row.bytes;
        EXPECT_EQ(policy.backoff, std::chrono::seconds(1)) << row.bytes;
        EXPECT_EQ(policy.deadline.count(), row.sizedMs) << row.bytes;
        EXPECT_EQ(AttachmentUploadPolicy::blobTimeout(row.bytes).count(), row.blobMs) << row.bytes;
    }
}

TEST(AttachmentUploadPolicyTest, RetryableFailuresAreTheTransientOnes) {
    struct Row {
        const char* what;
        std::exception_ptr error;
        bool retryable;
    };
    using C = URLError::Code;
    const auto url = [](C c) { return std::make_exception_ptr(URLError(c)); };
    // The same URL error codes also arrive wrapped as a plain integer in a PeltoAPIError, and must
    // be sorted by that code in this form too.
    const auto network = [](C c) {
        return std::make_exception_ptr(PeltoAPIError::network(static_cast<int>(c)));
    };
    // The two kinds of cancellation differ on purpose in this table: a CancellationError means the
    // task itself was cancelled and must stop, whereas a URLError with the code cancelled counts
    // as a broken connection and is tried again.
    const Row rows[] = {
        {"task cancelled", std::make_exception_ptr(CancellationError()), false},
        {"408", http(408), true},
        {"429", http(429), true},
        {"500", http(500), true},
        {"501 (unsupported method)", http(501), true},
        {"503", http(503), true},
        {"404", http(404), false},
        {"401", http(401), false},
        {"url cancelled", url(C::cancelled), true},
        {"url timed out", url(C::timedOut), true},
        {"url connection lost", url(C::networkConnectionLost), true},
        {"url cannot connect", url(C::cannotConnectToHost), true},
        {"url no internet", url(C::notConnectedToInternet), true},
        {"url data not allowed", url(C::dataNotAllowed), true},
        {"url bad server response", url(C::badServerResponse), false},
        {"network dns", network(C::dnsLookupFailed), true},
        {"network cannot find host", network(C::cannotFindHost), true},
        {"network certificate", network(C::serverCertificateUntrusted), false},
        {"decoding", std::make_exception_ptr(PeltoAPIError::decoding("x")), false},
        {"invalid response", std::make_exception_ptr(PeltoAPIError(PeltoAPIError::Code::invalidResponse)),
         false},
        {"box", std::make_exception_ptr(SecretBoxError(SecretBoxError::Code::invalidKey)), false},
        {"transfer",
         std::make_exception_ptr(
             TerminalAttachmentTransferError(TerminalAttachmentTransferError::Code::invalidRef)),
         false},
        {"other", std::make_exception_ptr(std::runtime_error("x")), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(AttachmentUpload::retryable(row.error), row.retryable) << row.what;
}

TEST(AttachmentUploadPolicyTest, FailureTextsFollowTheErrorsKind) {
    struct Row {
        std::exception_ptr error;
        const char* key;
    };
    // Being offline has its own text, while a timeout and a 503 share one. A 426 asks for an app
    // update, and a 404 or an unknown exception falls back to the general text.
    const Row rows[] = {
        {std::make_exception_ptr(URLError(URLError::Code::notConnectedToInternet)),
         "文件上传失败：无法联网，请检查网络后点重试"},
        {std::make_exception_ptr(URLError(URLError::Code::timedOut)),
         "文件上传失败：无法连接服务器，请点重试"},
        {http(503), "文件上传失败：无法连接服务器，请点重试"},
        {http(426), "请更新 Zentrova"},
        {http(404), "文件上传失败，请点重试"},
        {std::make_exception_ptr(std::runtime_error("x")), "文件上传失败，请点重试"},
    };
    // Both sides hold translated text, as the key goes through tr() here, so the check does not
    // depend on the language in use.
    for (const auto& row : rows)
        EXPECT_EQ(AttachmentUpload::failureText(row.error), KitResources::tr(row.key)) << row.key;
}

TEST_F(AttachmentUploadTest, ChunksAreSealedInOrderAndReadBack) {
    struct Case {
        std::size_t length;
        std::vector<std::int64_t> sealed;
    };
    // The lengths sit at the chunk borders: empty data makes no chunk, an exact multiple makes no
    // empty last chunk, and one byte more makes a second chunk of 1 + 40 = 41 sealed bytes.
    for (const auto& c :
         {Case{0, {}}, Case{1, {41}}, Case{mib8, {8'388'648}}, Case{mib8 + 1, {8'388'648, 41}}}) {
        // A fresh transport drops the sizes and objects recorded for the previous length, which
        // would otherwise add to this case's lists.
        transport = ScriptedAttachmentTransport();
        progress.clear();
        const auto data = patterned(c.length);
        const auto refs = upload(data, std::make_shared<AttachmentUploadCheckpoint>());
        EXPECT_EQ(transport.reservedSizes, c.sealed) << c.length;
        ASSERT_EQ(refs.size(), c.sealed.size()) << c.length;
        Bytes joined;
        for (const auto& ref : refs) {
            // The transport stores what it was sent, so decrypting these objects in the order of
            // the refs shows both that the bytes were sealed and that the refs follow the data.
            const auto& sealed = transport.objects.at(ref);
            auto plain = SecretBox::decrypt(sealed, crypto.blobKey());
            joined.insert(joined.end(), plain.begin(), plain.end());
        }
        EXPECT_EQ(joined, data) << c.length;
        // One report per chunk, none for empty data.
        EXPECT_EQ(progress.size(), c.sealed.size()) << c.length;
        if (!progress.empty()) {
            // Progress counts plaintext, not sealed bytes: a one-byte upload ends at 1 of 1,
            // although 41 bytes are reserved.
            EXPECT_EQ(progress.back(), Step(c.length, c.length));
        }
    }
}

TEST_F(AttachmentUploadTest, AResumedCheckpointUploadsOnlyWhatIsMissing) {
    // Three chunks: two full ones and a last one of 5 bytes, which is sealed to 45.
    const auto data = patterned(2 * mib8 + 5);
    auto checkpoint =
        std::make_shared<AttachmentUploadCheckpoint>(std::vector<std::string>{"sessions/s1/attachments/old"});
    int changed = 0;
    checkpoint = std::make_shared<AttachmentUploadCheckpoint>(
        std::vector<std::string>{"sessions/s1/attachments/old"}, std::nullopt, [&] { ++changed; });
    // The checkpoint has a ref but no upload context, and the ref is still used. chunks() takes
    // the refs as they stand, so a caller that must tie them to a session calls bind() first.
    const auto refs = upload(data, checkpoint);
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[0], "sessions/s1/attachments/old");
    EXPECT_EQ(transport.reservedSizes, (std::vector<std::int64_t>{8'388'648, 45}));
    ASSERT_FALSE(progress.empty());
    // The resumed chunk is reported before any new one finishes, so the progress starts at
    // 8'388'608 rather than at zero.
    EXPECT_EQ(progress.front(), Step(mib8, 2 * mib8 + 5));
    // The callback ran once for each ref added by this run, and not for the one that was already
    // there.
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(checkpoint->refs(), refs);

    // Complete: no request, one report of the whole length.
    transport.calls.clear();
    progress.clear();
    EXPECT_EQ(upload(data, checkpoint), refs);
    EXPECT_TRUE(transport.calls.empty());
    EXPECT_EQ(progress, (std::vector<Step>{{2 * mib8 + 5, 2 * mib8 + 5}}));
}

TEST_F(AttachmentUploadTest, AnOverfullCheckpointFailsBeforeAnyRequest) {
    // Ten bytes need a single chunk, so two refs cannot belong to this data. The upload must
    // refuse them rather than return a list that is too long.
    auto checkpoint = std::make_shared<AttachmentUploadCheckpoint>(std::vector<std::string>{"a", "b"});
    auto error = uploadFailure(patterned(10), checkpoint);
    EXPECT_EQ(thrownCode<TerminalAttachmentTransferError>([&] { std::rethrow_exception(error); }),
              TerminalAttachmentTransferError::Code::invalidRef);
    EXPECT_TRUE(transport.calls.empty());
}

TEST_F(AttachmentUploadTest, TransientFailuresAreRetriedWithGrowingWaits) {
    // Two scripted failures use up two of the three default attempts, and the third succeeds.
    transport.fail(Call::reserve, http(503), 2);
    const auto refs = upload(patterned(100), std::make_shared<AttachmentUploadCheckpoint>());
    EXPECT_EQ(refs.size(), 1u);
    EXPECT_EQ(sleeper.requested().size(), 5u); // three deadlines and two waits
    std::vector<std::chrono::nanoseconds> waits;
    // Splits the backoff waits from the attempt deadlines by length: the default deadline for 100
    // bytes is 90 s, far above the 5 s limit, while the waits start at 1 s and double.
    for (auto d : sleeper.requested())
        if (d < 5s)
            waits.push_back(d);
    EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{1s, 2s}));
    EXPECT_EQ(PeltoTransferStats::shared().snapshot().retries, 2);
}

TEST_F(AttachmentUploadTest, FailuresThatRetriesCannotHelpEndTheUploadAtOnce) {
    struct Case {
        const char* what;
        std::exception_ptr error;
        int times;
        AttachmentUploadPolicy policy;
        // The expected number of attempts, each of which starts with one reservation; retries is
        // one less, since the first attempt is not a retry.
        std::size_t reservations;
        std::int64_t retries;
    };
    const Case cases[] = {
        {"404 is final", http(404), 1, AttachmentUploadPolicy::sized(100), 1, 0},
        {"the last attempt's error", http(503), 3, AttachmentUploadPolicy::sized(100), 3, 2},
        // After one wait of 4 s the next (8 s) would end past the 10 s budget: thrown without waiting.
        {"a wait past the deadline", http(503), 3,
         AttachmentUploadPolicy(5, std::chrono::seconds(10), std::chrono::seconds(4)), 2, 1},
    };
    // Each case needs a new transport and zeroed statistics, because both would carry calls and
    // counts over from the case before.
    for (const auto& c : cases) {
        transport = ScriptedAttachmentTransport();
        PeltoTransferStats::shared().reset();
        transport.fail(Call::reserve, c.error, c.times);
        auto error = uploadFailure(patterned(100), std::make_shared<AttachmentUploadCheckpoint>(), c.policy);
        EXPECT_EQ(error, c.error) << c.what; // the very error, unchanged
        EXPECT_EQ(transport.count(Call::reserve), c.reservations) << c.what;
        EXPECT_EQ(PeltoTransferStats::shared().snapshot().retries, c.retries) << c.what;
    }
}

TEST_F(AttachmentUploadTest, ABoxWithoutKeyUploadsNothing) {
    // A SessionCrypto built on a null encryptor has no key to seal with. The empty call list shows
    // that sealing comes before the reservation, so nothing is reserved for a chunk that cannot be
    // sealed.
    crypto = SessionCrypto(std::shared_ptr<const SessionEncryptor>());
    auto error = uploadFailure(patterned(10), std::make_shared<AttachmentUploadCheckpoint>());
    EXPECT_EQ(thrownCode<SecretBoxError>([&] { std::rethrow_exception(error); }),
              SecretBoxError::Code::invalidKey);
    EXPECT_TRUE(transport.calls.empty());
}

TEST_F(AttachmentUploadTest, TheDeadlineEndsAStalledAttemptAndKeepsTheRefs) {
    const auto data = patterned(mib8 + 3);
    int uploads = 0;
    // Runs before each body is sent. The first chunk goes through and leaves one ref; the second
    // parks on the sleeper for far longer than the 30 s deadline.
    transport.beforeUpload = [&]() -> Async<void> {
        if (++uploads == 2)
            co_await sleeper.sleep(1h); // the second body never arrives
    };
    auto checkpoint = std::make_shared<AttachmentUploadCheckpoint>();
    std::exception_ptr failure;
    bool done = false;
    // Spawned rather than run to completion, because the test has to move the clock while the
    // upload is still suspended.
    zentrova::platform::Runtime::spawn(
        queue.executor(),
        [&]() -> Async<void> {
            // With a single attempt allowed, the timeout is not followed by a retry and comes out
            // as the final error.
            co_await AttachmentUpload::chunks(
                data, "s1", crypto, transport, checkpoint,
                AttachmentUploadPolicy(1, std::chrono::seconds(30), std::chrono::seconds(1)), {}, timing());
        },
        [&](std::exception_ptr e) {
            failure = e;
            done = true;
        });
    // The two sleepers are the second attempt's deadline and the stalled body. Advancing the clock
    // before both are waiting could miss the state under test.
    ASSERT_TRUE(queue.runUntil([&] { return sleeper.sleeperCount() == 2; }));
    sleeper.advance(30s);
    ASSERT_TRUE(queue.runUntil([&] { return done; }));
    EXPECT_EQ(thrownCode<URLError>([&] { std::rethrow_exception(failure); }), URLError::Code::timedOut);
    EXPECT_EQ(checkpoint->refCount(), 1u);
    // The deadline must also end the losing side: a body left sleeping here would go on after the
    // upload had returned.
    EXPECT_EQ(sleeper.sleeperCount(), 0u);
}

TEST_F(AttachmentUploadTest, CancellationKeepsTheRefsRecorded) {
    const auto data = patterned(2 * mib8 + 1);
    int uploads = 0;
    transport.beforeUpload = [&]() -> Async<void> {
        if (++uploads == 2)
            co_await sleeper.sleep(std::chrono::hours(1)); // the second body is on its way
    };
    auto checkpoint = std::make_shared<AttachmentUploadCheckpoint>();
    std::exception_ptr failure;
    bool done = false;
    // Keeps the handle, as cancelling through it is what reaches the running upload.
    auto handle = zentrova::platform::Runtime::spawn(
        queue.executor(),
        [&]() -> Async<void> {
            co_await AttachmentUpload::chunks(data, "s1", crypto, transport, checkpoint, std::nullopt, {},
                                              timing());
        },
        [&](std::exception_ptr e) {
            failure = e;
            done = true;
        });
    // Waits until the second body is in flight beside its deadline, so the cancellation strikes
    // mid-transfer, after the first ref was recorded.
    ASSERT_TRUE(queue.runUntil([&] { return sleeper.sleeperCount() == 2; }));
    handle.cancel();
    ASSERT_TRUE(queue.runUntil([&] { return done; }));
    EXPECT_TRUE(zentrova::platform::isCancellation(failure));
    EXPECT_EQ(checkpoint->refCount(), 1u);
    // One reservation per chunk and no third: the cancelled attempt was not repeated, although the
    // default policy would allow more attempts.
    EXPECT_EQ(transport.count(Call::reserve), 2u);
    EXPECT_EQ(PeltoTransferStats::shared().snapshot().retries, 0);
    EXPECT_EQ(sleeper.sleeperCount(), 0u);
}

TEST_F(AttachmentUploadTest, RetryRunsAnOperationUnderThePolicy) {
    int calls = 0;
    int result = 0;
    zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
        result = co_await AttachmentUpload::retry<int>(
            AttachmentUploadPolicy(3, std::chrono::seconds(90), std::chrono::seconds(1)),
            [&]() -> Async<int> {
                // The first two calls fail with a retryable error and the third returns 42, the
                // last attempt the policy allows. Two of the three calls therefore count as
                // retries.
                if (++calls < 3)
                    throw URLError(URLError::Code::networkConnectionLost);
                co_return 42;
            },
            timing());
    });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(PeltoTransferStats::shared().snapshot().retries, 2);
}

TEST(AttachmentUploadCheckpointTest, TheMarkerLabelIsFixed) {
    // Stored checkpoints open only with exactly these bytes.
    EXPECT_EQ(KeyLabels::uploadCheckpointMarker, "zentrova-chunked-uploads-v1|");
    // The marker is the fixed label followed directly by the session id. Changing either part
    // would make bind() drop the refs of uploads already stored.
    const auto marker = AttachmentUploadCheckpoint::marker("s1");
    EXPECT_EQ(std::string(marker.begin(), marker.end()), "zentrova-chunked-uploads-v1|s1");
}

TEST(AttachmentUploadCheckpointTest, BindKeepsRefsOnlyForTheSameSessionAndKey) {
    const auto crypto = cryptoOf(0x22);
    const std::vector<std::string> refs{"sessions/s1/attachments/a"};
    // Builds an upload context as a checkpoint would store it: the session's marker encrypted
    // under a blob key.
    auto sealedFor = [&](std::string_view session, const Bytes& key) {
        return std::optional<Bytes>(SecretBox::encrypt(AttachmentUploadCheckpoint::marker(session), key));
    };
    struct Case {
        const char* what;
        std::optional<Bytes> context;
        bool matches;
    };
    // A context matches only if it opens with the session's current or previous blob key and then
    // holds this session's marker. The previous key counts, so a change of key does not discard a
    // half-finished upload.
    const Case cases[] = {
        {"no context", std::nullopt, false},
        {"bytes no key opens", Bytes(60, 1), false},
        {"another session", sealedFor("s2", crypto.blobKey()), false},
        {"another key", sealedFor("s1", cryptoOf(0x33).blobKey()), false},
        {"this session", sealedFor("s1", crypto.blobKey()), true},
        {"this session under the previous key", sealedFor("s1", *crypto.previousBlobKey()), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AttachmentUploadCheckpoint::matches(c.context, "s1", crypto), c.matches) << c.what;
        int changed = 0;
        AttachmentUploadCheckpoint checkpoint(refs, c.context, [&] { ++changed; });
        checkpoint.bind("s1", crypto);
        EXPECT_EQ(checkpoint.refs().empty(), !c.matches) << c.what;
        // Holds in both outcomes: after a mismatch, bind() has dropped the refs and stored a new
        // context for this session, so refs added later will match.
        EXPECT_TRUE(AttachmentUploadCheckpoint::matches(checkpoint.uploadContext(), "s1", crypto)) << c.what;
        if (c.matches) {
            // A matching context is kept byte for byte, even one sealed under the previous key.
            EXPECT_EQ(checkpoint.uploadContext(), c.context) << c.what;
        }
        // Binding never runs the change callback, not even when it drops refs, so a caller cannot
        // rely on it to learn of that.
        EXPECT_EQ(changed, 0) << c.what;
    }
    // Without a usable key the checkpoint stays as it was.
    AttachmentUploadCheckpoint checkpoint(refs, std::nullopt);
    // Binding needs a key to make a new context. It throws before touching anything, so the refs
    // survive for a later attempt with a working key.
    EXPECT_EQ(thrownCode<SecretBoxError>(
                  [&] { checkpoint.bind("s1", SessionCrypto(std::shared_ptr<const SessionEncryptor>())); }),
              SecretBoxError::Code::invalidKey);
    EXPECT_EQ(checkpoint.refs(), refs);
    EXPECT_EQ(checkpoint.uploadContext(), std::nullopt);
}
