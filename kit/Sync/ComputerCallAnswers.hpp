#pragma once
// The parameter texts and the answer rules of the sync engine's remote calls to a computer's daemon
// (listings, search, the resolved root, file reads, dsh options and the agent tools), as pure
// functions of the bytes, so that the engine and the fuzz target read answers the same way. An
// answer is trusted no further than these rules read it.

#include "kit/Agents/AgentInstallRequest.hpp"
#include "kit/Agents/AgentModelStore.hpp"
#include "kit/Agents/AgentReadinessReport.hpp"
#include "kit/Agents/AgentSetupGuide.hpp"
#include "kit/Models/DshSessionState.hpp"
#include "kit/Sync/FileWriteOutcome.hpp"
#include "kit/Sync/MachineDirectoryEntry.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/crypto/Bytes.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct ComputerCallAnswers {
    /// The object as compact JSON text (keys sorted, "/" escaped); "{}" when a text in it is not UTF-8.
    static std::string parameters(const platform::Json& object);

    /// The listing's entries as sent. Throws platform::JsonError for an answer that does not decode
    /// (no boolean "success" among it), SyncError(directoryListingUnavailable) for a failed one.
    static std::vector<MachineDirectoryEntry> listing(platform::ByteView reply);
    /// The non-blank lines of a search's output; errors as `listing`.
    static std::vector<std::string> searchLines(platform::ByteView reply);
    /// The pieces of `output` between line feeds, empty ones and those of only spaces and tabs dropped,
    /// the rest untrimmed. A carriage return and line feed together are one character and do not end a line.
    static std::vector<std::string> outputLines(std::string_view output);
    /// The first output line of "pwd -P", trimmed, when it is an absolute path; never throws.
    static std::optional<std::string> resolvedRoot(platform::ByteView reply);
    /// The file's bytes from strict standard base64; errors as `listing`.
    static platform::Bytes fileContent(platform::ByteView reply);
    /// Written with the computer's hash, or a conflict when its text starts with one of the three
    /// conflict prefixes; platform::JsonError when it does not decode, SyncError for any other failure.
    static FileWriteOutcome fileWriteOutcome(platform::ByteView reply);

    /// The state the computer confirmed for setting `kind` to `value` on the dsh session `dshSessionId`.
    /// Throws platform::JsonError for an answer that does not decode, DshOptionError when it does not
    /// confirm the change.
    static DshSessionState confirmedDshState(platform::ByteView reply, std::string_view kind,
                                             std::string_view value, std::string_view dshSessionId);

    /// The agent reports; nothing for an answer that does not decode.
    static std::optional<AgentModelsReport> modelsReport(platform::ByteView reply);
    static std::optional<AgentReadinessReport> readinessReport(platform::ByteView reply);
    static std::optional<AgentSetupGuideSnapshot> setupGuide(platform::ByteView reply);
    /// The setup guide's parameters: "agent" when one is named, "force" only when true.
    static std::string setupGuideParameters(const std::optional<std::string>& agentId, bool force);
    /// The computer's install answer as sent; the phone's "bad-response" answer when it does not decode.
    static AgentInstallResponse installResponse(platform::ByteView reply);
};

} // namespace zentrova::kit
