#pragma once
// One message of the device's sealed outbox ("Outbox.json"), per session in queue order, with its
// delivery state. A text value outside the listed words makes the whole outbox document undecodable.

#include "kit/Models/UserMessageMeta.hpp"
#include "kit/Sync/ComputerResumeIssue.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

enum class OutboxDeliveryState { queued, sending, failed };

inline constexpr auto outboxDeliveryStateWire = platform::makeWireTable<OutboxDeliveryState>(
    std::pair{OutboxDeliveryState::queued, "queued"}, std::pair{OutboxDeliveryState::sending, "sending"},
    std::pair{OutboxDeliveryState::failed, "failed"});

struct PersistedOutboxMessage {
    /// Marks an entry held back and shown to the user as a retained send.
    enum class Review { cannotSend, unconfirmed };

    /// An attachment entry's id is its parent's followed by "-attachment-" and a decimal number.
    std::string localId;
    /// As the engine produced it for sending; Base64 for an attachment entry.
    std::string encryptedContent;
    std::string plaintext;
    /// Milliseconds since 1970.
    std::int64_t createdAt = 0;
    /// Delivery attempts so far.
    std::int64_t attempt = 0;
    std::optional<UserMessageMeta> meta;
    /// Absent in entries written before the field existed.
    std::optional<OutboxDeliveryState> deliveryState;
    std::optional<bool> permanentFailure;
    std::optional<bool> isAttachment;
    std::optional<std::string> parentLocalId;
    /// An earlier send may already have reached the server.
    std::optional<bool> resentCandidate;
    std::optional<std::string> resumeMachineID;
    std::optional<Review> review;
    std::optional<ComputerResumeIssue> resumeIssue;

    /// The key under which a text message and its attachment entries are handled together: the
    /// parent's id for an attachment entry (`parentLocalId`, else the id before the last
    /// "-attachment-<n>" when n is a plain decimal number), else `localId`.
    std::string sendGroup() const;

    /// Throws JsonError (or the metadata's decode error) for a missing required member or a value of
    /// another kind, including an unlisted state, review or resume issue word.
    static PersistedOutboxMessage decode(const platform::Json& json);
    /// Required members always, optional ones only when present.
    platform::Json encode() const;

    friend bool operator==(const PersistedOutboxMessage&, const PersistedOutboxMessage&) = default;
};

inline constexpr auto outboxReviewWire = platform::makeWireTable<PersistedOutboxMessage::Review>(
    std::pair{PersistedOutboxMessage::Review::cannotSend, "cannotSend"},
    std::pair{PersistedOutboxMessage::Review::unconfirmed, "unconfirmed"});

/// The outbox document: session id → {"messages": [...]}.
struct PersistedOutboxDocument {
    using Messages = std::map<std::string, std::vector<PersistedOutboxMessage>>;
    /// Throws at the first member that does not decode.
    static Messages decode(const platform::Json& json);
    static platform::Json encode(const Messages& messages);
    /// The compact JSON text of `encode(messages)`, byte for byte, written straight from the records
    /// instead of through a document tree (the outbox is saved on every change); throws what
    /// `json::writeCompact` throws, a text that is not UTF-8 among them.
    static std::string text(const Messages& messages);
};

} // namespace zentrova::kit
