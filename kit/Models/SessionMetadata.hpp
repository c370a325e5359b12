#pragma once
// The decrypted metadata document of one agent session: where and how it runs, how to title and
// preview it, which commands it offers, where it came from, and the controls of dsh and ACP agents.
// Several writers share the document, so decoding is tolerant: a bad value only leaves its own field
// absent. A document decoded from the relay remembers the object it came from, and encoding it writes
// that object back with only the changed fields replaced, so other writers' keys survive.

#include "domain/Zent/ZentSessionMetadata.hpp"
#include "kit/Commands/SlashCatalog.hpp"
#include "kit/Models/AcpSessionState.hpp"
#include "kit/Models/BotMetadata.hpp"
#include "kit/Models/DshSessionState.hpp"
#include "kit/Models/PhoneFilesDeclaration.hpp"
#include "kit/Models/TerminalMirrorInfo.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

class SourceDocument;

class SessionMetadata {
public:
    struct SessionSummary {
        std::optional<std::string> text;
        /// Unix time in milliseconds as the terminal mirror writes it.
        std::optional<std::int64_t> updatedAt;
        friend bool operator==(const SessionSummary&, const SessionSummary&) = default;
    };
    struct ReplyPreview {
        std::int64_t seq = 0;
        std::string text;
        std::optional<std::int64_t> createdAt;
        friend bool operator==(const ReplyPreview&, const ReplyPreview&) = default;
    };
    struct NativeMirrorInfo {
        std::optional<std::string> agent;
        std::optional<std::string> host;
        friend bool operator==(const NativeMirrorInfo&, const NativeMirrorInfo&) = default;
    };
    struct Background {
        std::optional<std::string> reason;
        friend bool operator==(const Background&, const Background&) = default;
    };
    struct Adoption {
        std::optional<std::string> nativeSessionId;
        std::optional<std::string> fromMachineId;
        std::optional<std::string> fromSessionId;
        std::optional<bool> readOnly;
        friend bool operator==(const Adoption&, const Adoption&) = default;
    };

    static constexpr std::size_t firstPromptTitleLimit = 60;
    static constexpr std::size_t replyPreviewTextLimit = 160;
    static constexpr std::size_t customAgentNameLimit = 60;

    /// A document with every field absent.
    SessionMetadata() = default;
    SessionMetadata(std::optional<std::string> path, std::optional<std::string> host,
                    std::optional<SessionSummary> summary, std::optional<std::string> flavor,
                    std::optional<std::string> version, std::optional<std::string> name,
                    std::optional<std::string> os, std::optional<std::string> machineId,
                    std::optional<std::string> startedBy, std::optional<std::string> lifecycleState,
                    std::optional<BotMetadata> bot, std::optional<std::string> permissionMode,
                    std::optional<std::string> modelMode, std::optional<std::string> effortLevel,
                    std::optional<std::string> claudeSessionId, std::optional<std::string> codexThreadId,
                    std::optional<std::vector<std::string>> slashCommands,
                    std::optional<std::vector<std::string>> skills,
                    std::optional<TerminalMirrorInfo> zentrovaMirror, std::optional<bool> nameCustom);

    /// Reads every field on its own; throws JsonError only when `value` is not an object.
    static SessionMetadata decode(const platform::Json& value);
    /// The present fields under their keys. For a decoded document: the object it was decoded from,
    /// with the fields that changed since replaced (or removed when now absent).
    platform::Json encode() const;
    /// The object this document was decoded from; null for a document built in code.
    const platform::Json* sourceDocument() const;

    std::optional<std::string> path;
    std::optional<std::string> host;
    std::optional<SessionSummary> summary;
    /// Agent kind, such as "dsh", "openclaw", or "custom:" and the id of a user-defined agent.
    std::optional<std::string> flavor;
    std::optional<std::string> firstPromptTitle;
    std::optional<ReplyPreview> replyPreview;
    std::optional<std::string> version;
    std::optional<std::string> name;
    std::optional<std::string> os;
    std::optional<std::string> machineId;
    std::optional<std::string> startedBy;
    std::optional<std::string> lifecycleState;
    std::optional<BotMetadata> bot;
    std::optional<std::string> permissionMode;
    std::optional<std::string> modelMode;
    std::optional<std::string> effortLevel;
    std::optional<std::string> claudeSessionId;
    std::optional<std::string> codexThreadId;
    std::optional<std::string> piSessionId;
    std::optional<std::string> openclawSessionKey;
    std::optional<std::vector<std::string>> slashCommands;
    std::optional<std::vector<std::string>> skills;
    std::optional<SlashCatalog> slashCatalog;
    std::optional<TerminalMirrorInfo> zentrovaMirror;
    std::optional<NativeMirrorInfo> nativeMirror;
    /// The name was set by the user.
    std::optional<bool> nameCustom;
    std::optional<std::int64_t> hostPid;
    std::optional<DshSessionState> dshSession;
    std::optional<AcpSessionState> acpSession;
    std::optional<PhoneFilesDeclaration> phoneFiles;
    std::optional<bool> steerSupported;
    std::optional<std::string> parentSessionId;
    std::optional<Adoption> adoption;
    std::optional<std::string> continuesSessionId;
    std::optional<std::string> forkedFrom;
    std::optional<Background> background;
    std::optional<std::vector<std::string>> nativeSessionHistory;
    std::optional<std::int64_t> userMessageCount;
    std::optional<domain::ZentSessionMetadata> zent;

    bool hasDshResumeID() const;
    bool hasACPResumeID() const;
    bool acpSessionNotResumable() const;
    /// Whether the agent's own session can be resumed by the computer that runs it.
    bool hasBackendResumeID() const;
    /// The display name of a user-defined agent, when the document names one for its flavor.
    std::optional<std::string> customAgentName() const;

    /// Compares the forty fields; where a document was decoded from plays no part.
    friend bool operator==(const SessionMetadata& a, const SessionMetadata& b);

private:
    struct CustomAgentLabel {
        std::string id;
        std::string name;
        friend bool operator==(const CustomAgentLabel&, const CustomAgentLabel&) = default;
    };

    auto fields() const;
    platform::Json encodeFields() const;

    std::optional<CustomAgentLabel> customAcp;
    std::shared_ptr<const SourceDocument> source_;
};

void to_json(platform::Json& j, const SessionMetadata& v);
void from_json(const platform::Json& j, SessionMetadata& v);

} // namespace zentrova::kit
