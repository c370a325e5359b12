#pragma once
// The sync engine's static helpers that read one page of relay messages without running the engine:
// the raw chat row of a message, the chat items and reply read target of a page, and the title a
// user set on a session.

#include "kit/Messages/ChatItem.hpp"
#include "kit/Messages/RawChatMessage.hpp"
#include "kit/Models/SessionMessage.hpp"
#include "kit/Models/SessionMetadata.hpp"
#include "kit/ReadMarks/ReplyReadTarget.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

class SessionCrypto;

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
};

} // namespace zentrova::kit
