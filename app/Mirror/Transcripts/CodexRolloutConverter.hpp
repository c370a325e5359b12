#pragma once
// Turns lines of a Codex rollout (JSON Lines) into the messages a relay session shows, in the shape
// the phone knows from Claude Code transcripts, plus what the engine needs besides: typed prompts,
// the latest assistant text, token usage, reply signals, finished turns and prompts still open. Also
// the bounded readers of a rollout's head and tail and of Codex's session index. Pure functions; the
// readers open a file read-only and close it before returning. Safe on any thread.

#include "app/Mirror/Transcripts/CodexRolloutHead.hpp"
#include "app/Mirror/Transcripts/MirrorTurnCompletion.hpp"
#include "app/Mirror/Transcripts/TranscriptConverter.hpp"
#include "app/Sessions/MirrorReplySignal.hpp"
#include "platform/JsonFwd.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::app {

struct CodexRolloutConverter {
    using Head = CodexRolloutHead;
    using WallTime = std::chrono::system_clock::time_point;

    struct TokenUsage {
        std::int64_t input = 0;
        std::int64_t output = 0;
        std::int64_t cachedInput = 0;
        std::int64_t total = 0;
        friend bool operator==(const TokenUsage&, const TokenUsage&) = default;
    };

    /// An approval or question the thread waits on; kind is permission or question.
    struct OpenPrompt {
        std::string callId;
        MirrorTransitionKind kind = MirrorTransitionKind::permission;
        std::optional<std::string> text;
        std::optional<WallTime> at;
        friend bool operator==(const OpenPrompt&, const OpenPrompt&) = default;
    };

    /// One message to append, from absolute line `line`; a skip gives no message but still counts.
    struct Item {
        std::int64_t line = 0;
        TranscriptConverter::Output output;
        friend bool operator==(const Item&, const Item&) = default;
    };

    struct ChunkResult {
        std::vector<Item> items;
        std::vector<std::string> userTexts;
        bool sawAssistant = false;
        bool driverIsPelto = false;
        std::optional<std::string> cwd;
        std::optional<std::string> model;
        std::optional<TokenUsage> totalUsage;
        std::optional<std::string> lastAssistantText;
        std::vector<MirrorReplySignal> replySignals;
        std::vector<MirrorTurnCompletion> completions;
        std::vector<OpenPrompt> openPrompts;
        std::set<std::string> closedCalls;
        std::optional<std::string> approvalPolicy;
        /// Whether a turn runs after the chunk; none when the chunk holds no turn start or end.
        std::optional<bool> turnOpen;
    };

    static constexpr std::array<std::string_view, 5> shellToolNames = {
        "exec_command", "shell", "shell_command", "local_shell", "container.exec"};
    static constexpr std::array<std::string_view, 2> questionToolNames = {"request_user_input",
                                                                          "request_user_input_async"};
    /// Texts Codex puts into user messages itself; a text starting with one was not typed.
    static constexpr std::array<std::string_view, 29> injectedPrefixes = {"# AGENTS.md instructions",
                                                                          "<environment_context",
                                                                          "<user_instructions",
                                                                          "<INSTRUCTIONS",
                                                                          "<permissions",
                                                                          "<app-context",
                                                                          "<skills_instructions",
                                                                          "<turn_aborted",
                                                                          "<user_action",
                                                                          "<collaboration_mode",
                                                                          "<personality_spec",
                                                                          "<subagent_notification",
                                                                          "<apps_instructions",
                                                                          "<plugins_instructions",
                                                                          "<environments_instructions",
                                                                          "<environments",
                                                                          "<tools>",
                                                                          "<multi_agent_mode",
                                                                          "<realtime_conversation",
                                                                          "<context_window",
                                                                          "<codex_internal_context",
                                                                          "<goal_context",
                                                                          "<startup_context",
                                                                          "<external_",
                                                                          "<user_shell_command",
                                                                          "<hook_prompt",
                                                                          "<recommended_plugins",
                                                                          "<available_plugins",
                                                                          "<agent_message_board"};
    /// Marks a thread driven by the daemon; text from it on is not part of the typed prompt.
    static constexpr std::string_view systemMarker = "<zentrova-system>";
    /// Only the text after it is the typed prompt.
    static constexpr std::string_view requestMarker = "## My request for Codex:";
    static constexpr std::size_t userTextLimit = 40000;

    /// `lines`: complete lines without their line feeds; `firstLine`: the absolute number of the first.
    static ChunkResult convert(const std::vector<std::string>& lines, std::int64_t firstLine,
                               const std::string& sessionId, const std::optional<std::string>& model);

    static std::string plainText(const platform::Json* value);
    static std::string userContent(const platform::Json& payload);
    static std::optional<std::string> typedPrompt(std::string_view text);
    /// The display name and input object of a tool call; shell calls become "Bash" with a command.
    static std::pair<std::string, platform::Json> toolInput(const std::string& name,
                                                            const platform::Json* arguments);
    static std::optional<std::pair<MirrorTransitionKind, std::optional<std::string>>>
    promptRequest(const std::string& name, const platform::Json* arguments);
    static std::string outputText(const platform::Json* value);
    static std::optional<TokenUsage> usage(const platform::Json* value);
    /// The mirror record of a typed prompt (cut to `userTextLimit`); none when it cannot be written.
    /// The dsh converter builds its user records with it too.
    static std::optional<std::string> userPromptRecord(const std::string& said);
    /// Tool-call arguments as an object: JSON object text is parsed, other text is kept under "input"
    /// when `keepText`, an object is used as it is, anything else is an empty object.
    static platform::Json toolArguments(const platform::Json* arguments, bool keepText);

    // Readers of a rollout file and of the session index.
    static constexpr std::size_t headBytes = 4 * 1024 * 1024;
    static constexpr std::size_t headLines = 200;
    static constexpr std::uint64_t tailBytes = 256 * 1024;
    static constexpr std::uint64_t indexTailBytes = 512 * 1024;

    static Head head(const std::filesystem::path& file, std::size_t maxBytes = headBytes,
                     std::size_t maxLines = headLines);
    /// Whether the last turn-lifecycle event in the file's last `windowBytes` starts a turn.
    static bool tailTurnOpen(const std::filesystem::path& file, std::uint64_t windowBytes = tailBytes);
    /// The latest non-blank name Codex's session index gives the thread.
    static std::optional<std::string> indexedTitle(const std::filesystem::path& codexHome,
                                                   const std::string& threadId);
};

} // namespace zentrova::app
