// How many outbox messages one post carries, how a cut batch treats attachments at its end, and
// which send errors count as cancellations, final refusals or connection problems.

#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Async.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

/// An outbox written as letters: t a text, a an attachment, f a failed text; ids are positions.
std::vector<PersistedOutboxMessage> batchingOutbox(const std::string& layout) {
    // Ids are positions in the layout, so an expected last id of "99" in the cases below names the
    // hundredth letter, failed ones included.
    std::vector<PersistedOutboxMessage> out;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        PersistedOutboxMessage message;
        message.localId = std::to_string(i);
        // A text leaves the flag absent instead of false, so the batch code has to read an absent
        // flag as "not an attachment".
        message.isAttachment = layout[i] == 'a' ? std::optional<bool>(true) : std::nullopt;
        message.deliveryState = layout[i] == 'f' ? OutboxDeliveryState::failed : OutboxDeliveryState::queued;
        out.push_back(message);
    }
    return out;
}

std::string batchRun(char c, std::size_t n) {
    return std::string(n, c);
}

// A batch is cut only when sendable messages remain beyond it. With 99 texts and 5 attachments the
// limit falls after one attachment; that one is dropped and 99 remain, ending at id 98. With
// exactly 100 messages nothing is left over, so the closing attachments stay.
TEST(SyncEngineSendBatchingTest, BatchesHoldAtMost100AndACutBatchDoesNotEndInAttachments) {
    struct Case {
        const char* name;
        std::string layout;
        std::size_t size;
        std::string lastId;
    };
    // Two cases need care. For 120 attachments, dropping the trailing ones would leave nothing and
    // the outbox would stall, so the full 100 go out. In the mixed case ids 0 and 51 to 60 are
    // failed: 50 texts come from ids 1 to 50 and 50 more from 61 to 110, hence the last id "110".
    const Case cases[] = {
        {"150 texts", batchRun('t', 150), 100, "99"},
        {"99 texts then 5 attachments", batchRun('t', 99) + batchRun('a', 5), 99, "98"},
        {"120 attachments", batchRun('a', 120), 100, "99"},
        {"101 with a text 100th", batchRun('t', 101), 100, "99"},
        {"98 texts, 2 attachments, their text 101st", batchRun('t', 98) + "aat", 98, "97"},
        {"exactly 100 ending in attachments", batchRun('t', 97) + "aaa", 100, "99"},
        {"failed ones skipped and not counted",
         "f" + batchRun('t', 50) + batchRun('f', 10) + batchRun('t', 60), 100, "110"},
        {"only failed", "fff", 0, ""},
        {"empty", "", 0, ""},
    };
    for (const auto& c : cases) {
        auto batch = SyncCoordinator::nextSendBatch(batchingOutbox(c.layout));
        EXPECT_EQ(batch.size(), c.size) << c.name;
        // Calling back() on an empty vector is undefined, so the two cases without a sendable
        // message check the size alone.
        if (!batch.empty()) {
            EXPECT_EQ(batch.back().localId, c.lastId) << c.name;
        }
        for (const auto& message : batch)
            EXPECT_NE(message.deliveryState, OutboxDeliveryState::failed) << c.name;
    }
}

// The limit lies between 3 and 4 attempts: an interrupted message with 3 is queued again, one with
// 4 is failed. The limit holds for queued messages too, as the one with 9 attempts shows. An
// absent state stays absent but is still marked as resent.
TEST(SyncEngineSendBatchingTest, ARestoredOutboxResendsInFlightMessagesAndFailsTiredOnes) {
    struct Case {
        std::int64_t attempt;
        std::optional<OutboxDeliveryState> state;
        std::optional<OutboxDeliveryState> restored;
        std::optional<bool> resent;
    };
    const Case cases[] = {
        {3, OutboxDeliveryState::sending, OutboxDeliveryState::queued, true},
        {4, OutboxDeliveryState::sending, OutboxDeliveryState::failed, false},
        {9, OutboxDeliveryState::queued, OutboxDeliveryState::failed, false},
        {0, OutboxDeliveryState::queued, OutboxDeliveryState::queued, true},
        {1, std::nullopt, std::nullopt, true},
        {1, OutboxDeliveryState::failed, OutboxDeliveryState::failed, false},
    };
    for (const auto& c : cases) {
        PersistedOutboxMessage message;
        message.localId = "m";
        message.plaintext = "kept";
        message.attempt = c.attempt;
        message.deliveryState = c.state;
        // Starting from false makes the expected true visible as a change made by the
        // normalization.
        message.resentCandidate = false;
        // Both at() calls throw if the session or its message was dropped, so losing a record
        // fails the test as well.
        auto restored = SyncCoordinator::normalizedOutbox({{"s", {message}}}).at("s").at(0);
        EXPECT_EQ(restored.deliveryState, c.restored) << c.attempt;
        EXPECT_EQ(restored.resentCandidate, c.resent) << c.attempt;
        EXPECT_EQ(restored.plaintext, "kept");
        EXPECT_EQ(restored.attempt, c.attempt);
    }
}

// The three answers are not exclusive. A cancelled URL request is both a cancellation and a
// connection failure, so a caller that asks about the connection first would take a user's cancel
// for a network problem.
TEST(SyncEngineSendBatchingTest, ErrorsAreToldApartInTheSendLoopsOrder) {
    using URLCode = platform::URLError::Code;
    // The relay's network error is built from a plain integer, so the URL codes are cast to build
    // the same two situations in that form.
    const int cancelledCode = static_cast<int>(URLCode::cancelled);
    const int timedOutCode = static_cast<int>(URLCode::timedOut);
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool cancellation;
        bool permanent;
        bool connection;
    };
    // Among the HTTP statuses, 400, 404, 422 and 499 are final, while 408 and 429 are not,
    // although they are 4xx too. The 5xx ones are not final either. None of them counts as a
    // connection failure, because the relay did answer. A null error gives false three times.
    const Case cases[] = {
        {"task cancelled", std::make_exception_ptr(platform::CancellationError()), true, false, false},
        {"URL cancelled", std::make_exception_ptr(platform::URLError(URLCode::cancelled)), true, false, true},
        {"URL timed out", std::make_exception_ptr(platform::URLError(URLCode::timedOut)), false, false, true},
        {"relay network cancelled", std::make_exception_ptr(PeltoAPIError::network(cancelledCode)), true,
         false, true},
        {"relay network timed out", std::make_exception_ptr(PeltoAPIError::network(timedOutCode)), false,
         false, true},
        {"404", std::make_exception_ptr(PeltoAPIError::http(404)), false, true, false},
        {"422", std::make_exception_ptr(PeltoAPIError::http(422, "bad")), false, true, false},
        {"400", std::make_exception_ptr(PeltoAPIError::http(400)), false, true, false},
        {"499", std::make_exception_ptr(PeltoAPIError::http(499)), false, true, false},
        {"408", std::make_exception_ptr(PeltoAPIError::http(408)), false, false, false},
        {"429", std::make_exception_ptr(PeltoAPIError::http(429)), false, false, false},
        {"500", std::make_exception_ptr(PeltoAPIError::http(500)), false, false, false},
        {"503", std::make_exception_ptr(PeltoAPIError::http(503)), false, false, false},
        {"decoding", std::make_exception_ptr(PeltoAPIError::decoding("x")), false, false, false},
        {"unauthorized", std::make_exception_ptr(PeltoAPIError(PeltoAPIError::Code::unauthorized)), false,
         false, false},
        {"other", std::make_exception_ptr(std::runtime_error("boom")), false, false, false},
        {"none", nullptr, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SyncCoordinator::isCancellation(c.error), c.cancellation) << c.name;
        EXPECT_EQ(SyncCoordinator::isPermanentSendFailure(c.error), c.permanent) << c.name;
        EXPECT_EQ(SyncCoordinator::isConnectionFailure(c.error), c.connection) << c.name;
    }
}

} // namespace
} // namespace zentrova::kit
