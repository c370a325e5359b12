#pragma once
// The sync engine's static helpers that read one page of relay messages without running the engine:
// the raw chat row of a message, the chat items and reply read target of a page, and the title a
// user set on a session.

#include "kit/Messages/ChatItem.hpp"
#include "kit/Messages/RawChatMessage.hpp"
#include "kit/Models/AgentStateValue.hpp"
#include "kit/Models/MachineMetadata.hpp"
#include "kit/Models/Session.hpp"
#include "kit/Models/SessionMessage.hpp"
#include "kit/Models/SessionMetadata.hpp"
#include "kit/ReadMarks/ReplyReadTarget.hpp"
#include "kit/Sync/FileWriteOutcome.hpp"
#include "kit/Sync/SessionProjection.hpp"
#include "kit/Sync/SessionUnreadableReason.hpp"
#include "kit/Sync/SpawnResult.hpp"
#include "kit/Sync/TimelineMerge.hpp"
#include "platform/JsonValue.hpp"
#include "platform/crypto/Bytes.hpp"

#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

class SessionCrypto;
struct AgentCommunication;
struct CompletedAgentCommunication;
struct SessionAgentModes;
class TerminalTakeoverError;

struct SyncCoordinator {
    struct TranscriptPage {
        std::vector<ChatItem> items;
        std::optional<ReplyReadTarget> target;
    };

    /// A role the transcript shows: not empty once trimmed, and none of the roles of undecryptable
    /// messages, unsupported formats and history gaps.
    static bool isDisplayRole(std::string_view role);
    /// The raw chat row of one message: "undecryptable" when it does not decrypt, the unsupported-format
    /// role for plaintext without a display role; never throws for a message's content.
    static RawChatMessage rawChatMessage(const SessionMessage& message, const SessionCrypto& crypto);
    /// One page of a session's messages, sorted by sequence, each id once, normalised with default
    /// options; the target is the session's reply read target, nothing without a readable reply.
    static TranscriptPage transcriptPage(const std::vector<SessionMessage>& messages,
                                         std::string_view sessionID, const SessionCrypto& crypto);
    /// The title the user set: the name (else the bot's name) trimmed, nothing when empty, and for a
    /// mirrored session only when the name is marked custom.
    static std::optional<std::string> customTitle(const std::optional<SessionMetadata>& metadata);

    // Timeline decoding and chat projection: pure functions of their arguments, callable from any thread.
    /// `transcriptPage` of an unnamed session, its items only.
    static std::vector<ChatItem> transcriptItems(const std::vector<SessionMessage>& messages,
                                                 const SessionCrypto& crypto);
    /// Why a session whose crypto could not be built stays unreadable.
    static SessionUnreadableReason unreadableReason(const std::exception_ptr& error);
    /// The agent's reply text in a decoded message, empty when it holds none.
    static std::string agentReplyText(const platform::JsonValue::Object& object);
    static bool isTurnEnd(const platform::JsonValue::Object* object);
    /// What a session-protocol envelope shows; nothing for every other message.
    static std::optional<SessionProjection> sessionProjection(const platform::JsonValue::Object* object);
    static TimelineRole role(const platform::JsonValue::Object* object);
    static std::string preview(const platform::JsonValue::Object* object);
    /// One relay message as a timeline row; a placeholder row when it does not decrypt.
    static TimelineMessage decodeTimeline(const SessionCrypto& crypto, const SessionMessage& message);
    /// A batch of relay messages merged into an open timeline and the relay rows behind it.
    static TimelineMerge mergeTimeline(std::vector<TimelineMessage> current,
                                       std::vector<SessionMessage> currentRaw,
                                       const std::vector<SessionMessage>& incoming,
                                       const SessionCrypto& crypto);

    // Session identity: which native session a relay session is, record merging, key texts, machines.
    static std::optional<std::string> nativeSessionKey(const std::optional<std::string>& flavor,
                                                       const std::optional<SessionMetadata>& metadata);
    static std::vector<std::string> nativeSessionKeys(const std::optional<std::string>& flavor,
                                                      const std::optional<SessionMetadata>& metadata);
    static Session mergeSession(const Session& incoming, const Session& stored, bool keepMetadata,
                                bool sameKey);
    static bool isPersistableSessionKey(const std::optional<std::string>& key);
    static bool isUnknownComputer(const std::optional<SessionMetadata>& metadata,
                                  const std::set<std::string>& knownMachineIDs);
    static std::optional<std::string> effectiveMachineID(const std::optional<std::string>& metadataMachineID,
                                                         const std::set<std::string>& knownMachineIDs);
    static std::string argumentsSummary(const std::optional<AgentStateValue>& arguments);
    static std::optional<bool> lifecycleThinking(platform::ByteView message);
    static std::optional<std::string> overlaidName(const std::optional<std::string>& pending,
                                                   const std::optional<MachineMetadata>& metadata);

    // Remote-call answers and bodies that need no engine state.
    static SpawnResult decodeSpawn(platform::ByteView reply);
    static TerminalTakeoverError spawnRefusal(const std::string& message, platform::ByteView reply);
    /// The resume body from what the engine holds of the session (each piece absent when it holds none).
    static std::string resumeRequestBody(std::string_view machineId, std::string_view sessionId,
                                         const SessionAgentModes& modes, const Session* record,
                                         const SessionCrypto* crypto, const SessionMetadata* metadata);
    static std::string writeFileRequest(std::string_view path, platform::ByteView data,
                                        const std::optional<std::string>& expectedHash);
    static FileWriteOutcome writeFileOutcome(platform::ByteView reply);
    static bool hasAnswerableQuestion(const AgentCommunication& communication);
    /// Whether a communication of the agent state still waits for the user.
    static bool isPendingCommunication(std::string_view id, const AgentCommunication& communication,
                                       const std::map<std::string, CompletedAgentCommunication>* completed);
};

} // namespace zentrova::kit
