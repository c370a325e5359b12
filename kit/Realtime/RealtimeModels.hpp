#pragma once
// The values the realtime channel publishes: the typed payloads of the relay's "update" and
// "ephemeral" events, the decoded event itself, the client's connection state and the outcome of a
// metadata compare-and-set. Records decode strictly from JSON objects (unknown keys ignored) and encode
// to the same keys, leaving absent optional values out.

#include "kit/Models/SessionMessage.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zentrova::kit {

/// The sequencing header of an "update" event, read beside "body".
struct RealtimeUpdateEnvelope {
    std::string id;
    std::int64_t seq = 0;
    std::int64_t createdAt = 0;
    friend bool operator==(const RealtimeUpdateEnvelope&, const RealtimeUpdateEnvelope&) = default;
};

/// An encrypted document (base64) with its version counter.
struct RealtimeEncryptedValue {
    std::optional<std::string> value;
    std::int64_t version = 0;
    friend bool operator==(const RealtimeEncryptedValue&, const RealtimeEncryptedValue&) = default;
};

/// The full session record of a "new-session" update.
struct RealtimeSessionSnapshot {
    std::string id;
    std::int64_t seq = 0;
    std::string metadata;
    std::int64_t metadataVersion = 0;
    std::optional<std::string> agentState;
    std::int64_t agentStateVersion = 0;
    std::optional<std::string> dataEncryptionKey;
    std::optional<std::string> projectId;
    bool active = false;
    std::int64_t activeAt = 0;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    friend bool operator==(const RealtimeSessionSnapshot&, const RealtimeSessionSnapshot&) = default;
};

/// The full machine record of a "new-machine" update.
struct RealtimeMachineSnapshot {
    std::string machineId;
    std::int64_t seq = 0;
    std::string metadata;
    std::int64_t metadataVersion = 0;
    std::optional<std::string> daemonState;
    std::int64_t daemonStateVersion = 0;
    std::optional<std::string> dataEncryptionKey;
    bool active = false;
    std::int64_t activeAt = 0;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    friend bool operator==(const RealtimeMachineSnapshot&, const RealtimeMachineSnapshot&) = default;
};

/// The body of an "update-account" update.
struct RealtimeAccountUpdate {
    struct Settings {
        std::optional<std::string> value;
        std::int64_t version = 0;
        friend bool operator==(const Settings&, const Settings&) = default;
    };
    std::string id;
    std::optional<Settings> settings;
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    friend bool operator==(const RealtimeAccountUpdate&, const RealtimeAccountUpdate&) = default;
};

/// Token counts of a usage event; "cache_creation" and "cache_read" on the wire.
struct RealtimeUsageTokens {
    double total = 0;
    double input = 0;
    double output = 0;
    double cacheCreation = 0;
    double cacheRead = 0;
    friend bool operator==(const RealtimeUsageTokens&, const RealtimeUsageTokens&) = default;
};

struct RealtimeUsageCost {
    double total = 0;
    double input = 0;
    double output = 0;
    friend bool operator==(const RealtimeUsageCost&, const RealtimeUsageCost&) = default;
};

/// The "usage" ephemeral event.
struct RealtimeUsage {
    std::string id;
    std::string key;
    std::int64_t timestamp = 0;
    RealtimeUsageTokens tokens;
    RealtimeUsageCost cost;
    friend bool operator==(const RealtimeUsage&, const RealtimeUsage&) = default;
};

/// "done", "permission" or "question"; any other text fails the record that holds it.
enum class RealtimeSessionEventKind { done, permission, question };

/// The "session-event" ephemeral event.
struct RealtimeSessionEvent {
    std::string sessionId;
    RealtimeSessionEventKind kind = RealtimeSessionEventKind::done;
    std::string title;
    std::string body;
    std::int64_t timestamp = 0;
    friend bool operator==(const RealtimeSessionEvent&, const RealtimeSessionEvent&) = default;
};

/// One entry of a "kv-batch-update".
struct RealtimeKVChange {
    std::string key;
    std::optional<std::string> value;
    std::int64_t version = 0;
    friend bool operator==(const RealtimeKVChange&, const RealtimeKVChange&) = default;
};

/// The raw payload of an event that was not recognised: always a JSON object carrying "eventName".
/// Immutable and shared by every copy of the event that holds it.
class RealtimeUnknownPayload {
public:
    explicit RealtimeUnknownPayload(platform::Json raw);
    ~RealtimeUnknownPayload();
    RealtimeUnknownPayload(const RealtimeUnknownPayload&) = delete;
    RealtimeUnknownPayload& operator=(const RealtimeUnknownPayload&) = delete;
    const platform::Json& raw() const { return *raw_; }

private:
    std::unique_ptr<const platform::Json> raw_;
};

/// One decoded "update" or "ephemeral" event; whatever is not recognised is `Unknown`.
struct RealtimeEvent {
    struct NewMessage {
        RealtimeUpdateEnvelope envelope;
        std::string sessionId;
        SessionMessage message;
    };
    struct NewSession {
        RealtimeUpdateEnvelope envelope;
        RealtimeSessionSnapshot snapshot;
    };
    struct UpdateSession {
        RealtimeUpdateEnvelope envelope;
        std::string id;
        std::optional<RealtimeEncryptedValue> metadata;
        std::optional<RealtimeEncryptedValue> agentState;
    };
    struct DeleteSession {
        RealtimeUpdateEnvelope envelope;
        std::string sessionId;
    };
    struct NewMachine {
        RealtimeUpdateEnvelope envelope;
        RealtimeMachineSnapshot snapshot;
    };
    struct UpdateMachine {
        RealtimeUpdateEnvelope envelope;
        std::string machineId;
        std::optional<RealtimeEncryptedValue> metadata;
        std::optional<RealtimeEncryptedValue> daemonState;
        std::optional<bool> active;
        std::optional<std::int64_t> activeAt;
    };
    struct DeleteMachine {
        RealtimeUpdateEnvelope envelope;
        std::string machineId;
    };
    struct UpdateAccount {
        RealtimeUpdateEnvelope envelope;
        RealtimeAccountUpdate update;
    };
    struct KVBatchUpdate {
        RealtimeUpdateEnvelope envelope;
        std::vector<RealtimeKVChange> changes;
    };
    struct Activity {
        std::string sessionId;
        bool active = false;
        std::int64_t activeAt = 0;
        bool thinking = false;
    };
    struct Usage {
        RealtimeUsage usage;
    };
    struct MachineActivity {
        std::string machineId;
        bool active = false;
        std::int64_t activeAt = 0;
    };
    struct SessionEventOccurred {
        RealtimeSessionEvent event;
    };
    struct Unknown {
        std::shared_ptr<const RealtimeUnknownPayload> raw;
    };

    using Value = std::variant<NewMessage, NewSession, UpdateSession, DeleteSession, NewMachine,
                               UpdateMachine, DeleteMachine, UpdateAccount, KVBatchUpdate, Activity, Usage,
                               MachineActivity, SessionEventOccurred, Unknown>;
    Value value;

    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }
};

/// The realtime client's connection state; a disconnected state carries its reason.
struct RealtimeConnectionState {
    enum class Kind { disconnected, connecting, connected };
    Kind kind = Kind::disconnected;
    std::string reason; ///< only for `disconnected`

    static RealtimeConnectionState disconnected(std::string reason) {
        return {Kind::disconnected, std::move(reason)};
    }
    static RealtimeConnectionState connecting() { return {Kind::connecting, {}}; }
    static RealtimeConnectionState connected() { return {Kind::connected, {}}; }
    bool isConnected() const { return kind == Kind::connected; }
    friend bool operator==(const RealtimeConnectionState&, const RealtimeConnectionState&) = default;
};

/// The outcome of a session or machine metadata compare-and-set over the realtime channel.
struct RealtimeMetadataUpdate {
    enum class Kind { success, versionMismatch, error };
    Kind kind = Kind::error;
    std::int64_t version = 0;
    std::string encryptedMetadata;

    static RealtimeMetadataUpdate success(std::int64_t v, std::string m) {
        return {Kind::success, v, std::move(m)};
    }
    static RealtimeMetadataUpdate versionMismatch(std::int64_t v, std::string m) {
        return {Kind::versionMismatch, v, std::move(m)};
    }
    static RealtimeMetadataUpdate error() { return {Kind::error, 0, {}}; }
    friend bool operator==(const RealtimeMetadataUpdate&, const RealtimeMetadataUpdate&) = default;
};

void from_json(const platform::Json& j, RealtimeUpdateEnvelope& v);
void from_json(const platform::Json& j, RealtimeEncryptedValue& v);
void from_json(const platform::Json& j, RealtimeSessionSnapshot& v);
void from_json(const platform::Json& j, RealtimeMachineSnapshot& v);
void from_json(const platform::Json& j, RealtimeAccountUpdate& v);
void from_json(const platform::Json& j, RealtimeUsage& v);
void from_json(const platform::Json& j, RealtimeSessionEvent& v);
void from_json(const platform::Json& j, RealtimeKVChange& v);

void to_json(platform::Json& j, const RealtimeUpdateEnvelope& v);
void to_json(platform::Json& j, const RealtimeEncryptedValue& v);
void to_json(platform::Json& j, const RealtimeSessionSnapshot& v);
void to_json(platform::Json& j, const RealtimeMachineSnapshot& v);
void to_json(platform::Json& j, const RealtimeAccountUpdate& v);
void to_json(platform::Json& j, const RealtimeUsage& v);
void to_json(platform::Json& j, const RealtimeSessionEvent& v);
void to_json(platform::Json& j, const RealtimeKVChange& v);

} // namespace zentrova::kit
