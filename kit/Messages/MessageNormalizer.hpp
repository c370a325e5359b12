#pragma once
// Turns the messages of one relay session, whatever agent wrote them, into one ordered timeline, and
// what agents write (tool names and arguments, tool results, harness texts, terminal output) into the
// titles, hints, plans, edits and previews that transcripts show. Every function is pure, keeps nothing
// between calls and never fails on input from an agent or a peer; equal input gives equal output.

#include "kit/Messages/ApprovalOutcome.hpp"
#include "kit/Messages/FileEdit.hpp"
#include "kit/Messages/MessageNormalizationOptions.hpp"
#include "kit/Messages/MessageNormalizationResult.hpp"
#include "kit/Messages/PlanEntry.hpp"
#include "kit/Messages/ToolCallSummaryProjection.hpp"
#include "platform/JsonValue.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::kit {

class IncrementalMessageNormalizer;
class NormalizationState;
struct RawChatMessage;

class MessageNormalizer {
public:
    using Value = platform::JsonValue;
    using Object = platform::JsonValue::Object;
    using Array = platform::JsonValue::Array;

    // ---- Timelines -------------------------------------------------------------------------------------

    /// The key of the diagnostics counter to which a caller adds `unfinishedSettledCount`.
    static constexpr std::string_view diagStatKeyToolUnfinishedSettled = "timeline.tool_unfinished_settled";

    /// The full pass: the messages sorted by seq, then createdAt, then input order, fed one by one into
    /// a fresh state.
    static MessageNormalizationResult normalizeWithSubagents(const std::vector<RawChatMessage>& messages,
                                                             const MessageNormalizationOptions& options = {});
    static std::vector<ChatItem> normalize(const std::vector<RawChatMessage>& messages,
                                           const MessageNormalizationOptions& options = {});
    /// One decrypted message body ({"role", "content"}). Throws platform::JsonError when the bytes are no
    /// JSON or nest too deep; a body that is not an object with a text "role" gives one unknown item
    /// "undecoded".
    static MessageNormalizationResult normalizeWithSubagents(std::string_view decryptedData,
                                                             const std::string& id, std::int64_t seq,
                                                             const std::optional<std::string>& localId,
                                                             std::int64_t createdAt,
                                                             const MessageNormalizationOptions& options = {});
    static std::vector<ChatItem> normalize(std::string_view decryptedData, const std::string& id,
                                           std::int64_t seq, const std::optional<std::string>& localId,
                                           std::int64_t createdAt,
                                           const MessageNormalizationOptions& options = {});

    /// The answer in a tool result's permissions: "result", else "decision", as approved
    /// ("approved", "approved_for_session"), denied ("denied") or cancelled ("abort").
    static std::optional<ApprovalOutcome> approvalOutcome(const Value* permissions);

    // ---- Text ------------------------------------------------------------------------------------------

    /// `text` without control characters and terminal escape sequences. Tab and line feed stay; carriage
    /// return, the other C0 controls and DEL go; a CSI sequence (ESC "[") goes up to and including its
    /// final byte, an OSC sequence (ESC "]") up to and including its BEL or ESC "\" terminator, and ESC
    /// with any other character goes with that character. A sequence the text ends inside takes the rest
    /// of the text with it. Everything from U+0080 up stays, invalid UTF-8 bytes included.
    static std::string stripControlCharacters(std::string_view text);

    // ---- Tool titles -----------------------------------------------------------------------------------

    /// The names of the system's own phone tools, in their fixed order.
    static const std::array<std::string_view, 13> ownMCPToolNames;

    /// The title of a tool call from its name and arguments.
    static std::string toolTitle(std::string_view name, const Object& args);
    /// The title a transcript shows: the agent's own title when it says more than "<tool> call", else
    /// `toolTitle`; a question to the user always gets the fixed question title.
    static std::string resolvedToolTitle(const std::optional<std::string>& humanTitle, std::string_view name,
                                         const Object& args);
    static bool isGenericCallTitle(std::string_view title, std::string_view name);
    /// One of "Edit", "Write", "MultiEdit", "apply_patch", "CodexDiff", "NotebookEdit".
    static std::optional<std::string> canonicalEditName(std::string_view name);
    /// The last component of a path.
    static std::string displayName(std::string_view path);
    /// The short name of an own tool, whatever server prefix the name carries.
    static std::optional<std::string> ownMCPTool(std::string_view name);
    static bool isQuestionTool(std::string_view name);
    static bool isSendToPhoneTool(std::string_view name);

    // ---- Summaries, paths and plans --------------------------------------------------------------------

    /// The summary object an agent attached to a call or result; nothing for an unknown kind.
    static std::optional<ToolCallSummaryProjection> toolCallSummaryProjection(const Value* summary);
    static std::optional<std::string> summaryArgHint(const std::optional<ToolCallSummaryProjection>& summary);
    /// A one-line hint of the arguments; never empty unless the name is.
    static std::string argumentSummary(std::string_view name, const Object& args);
    /// A short text of one value (at most 99 characters); `fallback` for what says nothing.
    static std::string summaryText(const Value* value, std::string_view fallback);
    static std::optional<std::string> explicitPath(const Object& args);
    static std::optional<std::string> firstPath(const Object& args);
    static std::optional<std::vector<std::string>> pathList(const Object& args);
    /// The first file named by a patch or diff text.
    static std::optional<std::string> patchFirstPath(std::string_view patch);
    static std::vector<PlanEntry> planEntries(const Array& list);
    /// The plan of a to-do or plan tool call, with its explanation; nothing for any other call.
    static std::optional<std::pair<std::vector<PlanEntry>, std::optional<std::string>>>
    planItem(const std::optional<std::string>& name, const Object& args);

    // ---- Edits -----------------------------------------------------------------------------------------

    /// The arguments with "old_string", "new_string" and "content" filled in from their aliases.
    static Object normalizedEditArgs(const Object& args);
    static std::optional<std::string> editDiffText(const Object& args);
    /// Lines that begin with "+" but not with "+++".
    static std::int64_t addedLines(const std::optional<std::string>& text);
    /// Lines that begin with "-" but not with "---".
    static std::int64_t removedLines(const std::optional<std::string>& text);
    static std::vector<FileEdit> applyPatchEdits(std::string_view text);
    static std::vector<FileEdit> unifiedDiffEdits(std::string_view text);
    static std::vector<FileEdit> canonicalEdits(std::string_view name, const Object& args);
    static std::vector<FileEdit> shapeEdits(const Object& args);
    static std::vector<FileEdit> summaryFileEdits(const std::optional<ToolCallSummaryProjection>& summary);
    /// The files a tool call changed, from its name, its arguments and its summary.
    static std::vector<FileEdit> resolvedFileEdits(std::string_view name, const Object& args,
                                                   const std::optional<ToolCallSummaryProjection>& summary);

    // ---- Tool results ----------------------------------------------------------------------------------

    struct DecodedToolResult {
        /// The readable result, control characters removed.
        std::optional<std::string> text;
        bool isError = false;
        /// The producer says it cut the output.
        bool truncated = false;
        std::optional<std::int64_t> exitCode;
        /// Compact JSON of the whole result, kept only when no text and no exit code were found.
        std::optional<std::string> rawJSON;
        friend bool operator==(const DecodedToolResult&, const DecodedToolResult&) = default;
    };

    /// `isError` is the flag the caller already knows; a result never clears it.
    static DecodedToolResult decodeToolResult(const Value* result, bool isError);
    static DecodedToolResult decodeToolResultObject(const Object& result, bool explicitError);
    /// The texts of string and text blocks, joined with LF, control characters removed.
    static std::string contentBlockText(const Array& blocks);
    /// The first `headLines` and last `tailLines` lines around a marker of what was left out, cut to
    /// `maxCharacters` characters and "…".
    static std::string foldToolOutput(std::string_view text, std::size_t headLines, std::size_t tailLines,
                                      std::size_t maxCharacters);
    static std::optional<std::string> resultPreviewText(const DecodedToolResult& result);

private:
    friend class IncrementalMessageNormalizer;

    /// The messages in the order every pass feeds them.
    static std::vector<RawChatMessage> sorted(const std::vector<RawChatMessage>& messages);
    /// A state for the options, its sub-agent builder on the normalised parent session.
    static NormalizationState freshState(const MessageNormalizationOptions& options);
    /// Fills the state's receipt table from the whole sorted list, before any message is normalised.
    static void fillReceipts(const std::vector<RawChatMessage>& messages, NormalizationState& state);
    /// The message carries a send receipt (a ref and an accepted or rejected state).
    static bool yieldsReceipt(const RawChatMessage& message);
    static MessageNormalizationResult result(const NormalizationState& state);

    // One message into the state, by role.
    static void normalize(const RawChatMessage& message, NormalizationState& state);
    static void normalizeUser(const RawChatMessage& message, NormalizationState& state);
    static void normalizeAgent(const RawChatMessage& message, NormalizationState& state);
    static void normalizeSession(const RawChatMessage& message, NormalizationState& state);
    static void normalizeLegacyEvent(const RawChatMessage& message, const Value* data,
                                     NormalizationState& state);

    // The decoders of each flavour.
    static void normalizeACP(const RawChatMessage& message, const Value* update, NormalizationState& state);
    static void normalizeClaudeOutput(const RawChatMessage& message, const Object& content,
                                      NormalizationState& state);
    static void normalizeClaudeContent(const RawChatMessage& message, Object block, std::size_t blockIndex,
                                       const std::optional<std::string>& assistantMessageID,
                                       NormalizationState& state);
    static void normalizeCodex(const RawChatMessage& message, const Value* data, NormalizationState& state);
    static void normalizeEnvelope(const RawChatMessage& message, const Object& envelope,
                                  NormalizationState& state);
};

} // namespace zentrova::kit
