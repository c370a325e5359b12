#include "kit/Sync/ComputerCallAnswers.hpp"

#include "kit/Localization/KitResources.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Sync/DshOptionError.hpp"
#include "kit/Sync/RemoteCallPayloads.hpp"
#include "kit/Sync/SyncError.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace {

using platform::Json;

constexpr std::string_view listingUnavailable = "Directory listing is unavailable";
constexpr std::string_view searchUnavailable = "File search is unavailable";
constexpr std::string_view fileUnavailable = "File is unavailable";
constexpr std::string_view fileNotSaved = "File could not be saved";
constexpr std::string_view dshNotConfirmed = "dsh 未确认设置，原选择保持不变";

Json answerObject(platform::ByteView reply) {
    return platform::json::parse(platform::textOf(reply));
}

/// The answer as a JSON document; nothing when it is not one.
std::optional<Json> tolerantAnswer(platform::ByteView reply) {
    return platform::json::tryParse(platform::textOf(reply));
}

/// The computer's error text; `fallback` when it sent none or an empty one, so the user never reads a
/// blank message.
std::string errorText(const std::optional<std::string>& error, std::string_view fallback) {
    return error && !error->empty() ? *error : std::string(fallback);
}

[[noreturn]] void unavailable(const std::optional<std::string>& error, std::string_view fallback) {
    throw SyncError::directoryListingUnavailable(errorText(error, fallback));
}

/// A report decoded by its own tolerant rules; nothing for an answer that is no JSON object.
template <typename Report>
std::optional<Report> tolerantReport(platform::ByteView reply) {
    auto answer = tolerantAnswer(reply);
    if (!answer || !answer->is_object())
        return std::nullopt;
    try {
        return Report::decode(*answer);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool isBlankLine(std::string_view line) {
    return platform::text::trim(line, platform::text::isSpaceOrTab).empty();
}

} // namespace

std::string ComputerCallAnswers::parameters(const Json& object) {
    try {
        return platform::json::writeCompact(object, platform::SlashEscaping::escaped);
    } catch (const Json::type_error&) {
        // A text that is not UTF-8 cannot be written.
        return "{}";
    }
}

std::vector<MachineDirectoryEntry> ComputerCallAnswers::listing(platform::ByteView reply) {
    auto answer = RemoteCallPayloads::ListResponse::decode(answerObject(reply));
    if (answer.success && answer.entries)
        return std::move(*answer.entries);
    unavailable(answer.error, listingUnavailable);
}

std::vector<std::string> ComputerCallAnswers::outputLines(std::string_view output) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    auto take = [&](std::size_t end) {
        auto piece = output.substr(start, end - start);
        if (!piece.empty() && !isBlankLine(piece))
            lines.emplace_back(piece);
    };
    for (std::size_t at = 0; at < output.size(); ++at) {
        // A line feed right after a carriage return is part of one character with it.
        if (output[at] != '\n' || (at > 0 && output[at - 1] == '\r'))
            continue;
        take(at);
        start = at + 1;
    }
    take(output.size());
    return lines;
}

std::vector<std::string> ComputerCallAnswers::searchLines(platform::ByteView reply) {
    auto answer = RemoteCallPayloads::RipgrepResponse::decode(answerObject(reply));
    if (answer.success && answer.stdoutText)
        return outputLines(*answer.stdoutText);
    unavailable(answer.error, searchUnavailable);
}

std::optional<std::string> ComputerCallAnswers::resolvedRoot(platform::ByteView reply) {
    std::optional<RemoteCallPayloads::ResolvedRootResponse> answer;
    try {
        answer = RemoteCallPayloads::ResolvedRootResponse::decode(answerObject(reply));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!answer->success || !answer->stdoutText)
        return std::nullopt;
    auto lines = outputLines(*answer->stdoutText);
    if (lines.empty())
        return std::nullopt;
    auto first = platform::text::trim(lines.front(), platform::text::isSpaceOrTab);
    if (!first.starts_with('/'))
        return std::nullopt;
    return first;
}

platform::Bytes ComputerCallAnswers::fileContent(platform::ByteView reply) {
    auto answer = RemoteCallPayloads::ReadFileResponse::decode(answerObject(reply));
    if (answer.success && answer.content)
        if (auto bytes = SessionCrypto::decodeBase64(*answer.content))
            return std::move(*bytes);
    unavailable(answer.error, fileUnavailable);
}

FileWriteOutcome ComputerCallAnswers::fileWriteOutcome(platform::ByteView reply) {
    auto answer = RemoteCallPayloads::WriteFileResponse::decode(answerObject(reply));
    if (answer.success && answer.hash)
        return {FileWriteOutcome::Written{*answer.hash}};
    const auto error = answer.error.value_or("");
    for (std::string_view conflict :
         {"File hash mismatch", "File already exists", "File does not exist but hash"})
        if (error.starts_with(conflict))
            return {FileWriteOutcome::Conflict{}};
    unavailable(answer.error, fileNotSaved);
}

DshSessionState ComputerCallAnswers::confirmedDshState(platform::ByteView reply, std::string_view kind,
                                                       std::string_view value,
                                                       std::string_view dshSessionId) {
    auto answer = RemoteCallPayloads::DshOptionResponse::decode(answerObject(reply));
    const auto& state = answer.state;
    bool confirmed =
        answer.success && state && state->controlVersion == DshSessionState::understoodControlVersion &&
        state->sessionId == dshSessionId && state->selection(kind) == std::optional<std::string>(value);
    if (confirmed)
        return *state;
    throw DshOptionError(errorText(answer.error, KitResources::tr(dshNotConfirmed)));
}

std::optional<AgentModelsReport> ComputerCallAnswers::modelsReport(platform::ByteView reply) {
    return tolerantReport<AgentModelsReport>(reply);
}

std::optional<AgentReadinessReport> ComputerCallAnswers::readinessReport(platform::ByteView reply) {
    return tolerantReport<AgentReadinessReport>(reply);
}

std::optional<AgentSetupGuideSnapshot> ComputerCallAnswers::setupGuide(platform::ByteView reply) {
    return tolerantReport<AgentSetupGuideSnapshot>(reply);
}

std::string ComputerCallAnswers::setupGuideParameters(const std::optional<std::string>& agentId, bool force) {
    Json params = Json::object();
    if (agentId && !agentId->empty())
        params["agent"] = *agentId;
    if (force)
        params["force"] = true;
    return parameters(params);
}

AgentInstallResponse ComputerCallAnswers::installResponse(platform::ByteView reply) {
    auto answer = tolerantAnswer(reply);
    if (!answer)
        return AgentInstallResponse::badResponse();
    try {
        return AgentInstallResponse::decode(*answer);
    } catch (const std::exception&) {
        return AgentInstallResponse::badResponse();
    }
}

} // namespace zentrova::kit
