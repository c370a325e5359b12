// How many outbox messages go out in one post, in what state a restored outbox starts, and which
// send errors are cancellations, final refusals or connection problems.

#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Cancellation.hpp"

namespace zentrova::kit {

namespace {

// Holds the rules for filling a post, restoring an outbox and sorting send errors, each worked out
// from the arguments and fixed limits alone. The error tests look at the exception's type through
// errorAs, and they overlap: a cancelled URLError also counts as a connection failure, so
// isCancellation must be asked first to tell the two apart.
bool isFailed(const PersistedOutboxMessage& message) {
    return message.deliveryState == OutboxDeliveryState::failed;
}

bool isAttachmentMessage(const PersistedOutboxMessage& message) {
    return message.isAttachment.value_or(false);
}

template <typename E>
const E* errorAs(const std::exception_ptr& error) {
    if (!error)
        return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const E& typed) {
        // Points at the exception object, so it must not be used after the exception_ptr is
        // released.
        return &typed;
    } catch (...) {
        return nullptr;
    }
}

constexpr int urlCancelledCode = static_cast<int>(platform::URLError::Code::cancelled);

} // namespace

std::vector<PersistedOutboxMessage>
SyncCoordinator::nextSendBatch(const std::vector<PersistedOutboxMessage>& outbox) {
    std::vector<PersistedOutboxMessage> batch;
    for (const auto& message : outbox) {
        if (isFailed(message))
            continue;
        batch.push_back(message);
        // One message beyond the limit is collected, only to learn whether the batch cuts the
        // queue.
        if (batch.size() == sendBatchLimit + 1)
            break;
    }
    if (batch.size() <= sendBatchLimit)
        return batch;
    batch.pop_back();
    // Attachments at the cut wait for the next batch, as their text may follow there. With a limit
    // of 3, text, attachment, attachment, text sends just the first text. A batch of attachments
    // alone goes out whole, or it would be trimmed to nothing.
    if (isAttachmentMessage(batch.back()) && !std::all_of(batch.begin(), batch.end(), isAttachmentMessage))
        while (!batch.empty() && isAttachmentMessage(batch.back()))
            batch.pop_back();
    return batch;
}

SyncDiskStoring::Outbox SyncCoordinator::normalizedOutbox(const SyncDiskStoring::Outbox& stored) {
    SyncDiskStoring::Outbox normalized;
    for (const auto& [sessionId, messages] : stored) {
        auto& list = normalized[sessionId];
        list.reserve(messages.size());
        for (auto message : messages) {
            if (message.attempt >= restoredAttemptLimit) {
                message.deliveryState = OutboxDeliveryState::failed;
            } else {
                // A send that was under way when saved has no running post after a restore, so it
                // is queued again.
                if (message.deliveryState == OutboxDeliveryState::sending)
                    message.deliveryState = OutboxDeliveryState::queued;
                if (message.deliveryState != OutboxDeliveryState::failed)
                    message.resentCandidate = true;
            }
            list.push_back(std::move(message));
        }
    }
    return normalized;
}

bool SyncCoordinator::isCancellation(const std::exception_ptr& error) {
    if (platform::isCancellation(error))
        return true;
    if (const auto* url = errorAs<platform::URLError>(error))
        return url->code == platform::URLError::Code::cancelled;
    if (const auto* relay = errorAs<PeltoAPIError>(error))
        return relay->code == PeltoAPIError::Code::network && relay->urlErrorCode == urlCancelledCode;
    return false;
}

bool SyncCoordinator::isPermanentSendFailure(const std::exception_ptr& error) {
    const auto* relay = errorAs<PeltoAPIError>(error);
    if (relay == nullptr || relay->code != PeltoAPIError::Code::http)
        return false;
    // A 404 is final, while 408, 429 and a 500 are not.
    return relay->status >= 400 && relay->status <= 499 && relay->status != 408 && relay->status != 429;
}

bool SyncCoordinator::isConnectionFailure(const std::exception_ptr& error) {
    if (errorAs<platform::URLError>(error) != nullptr)
        return true;
    const auto* relay = errorAs<PeltoAPIError>(error);
    return relay != nullptr && relay->code == PeltoAPIError::Code::network;
}

} // namespace zentrova::kit
