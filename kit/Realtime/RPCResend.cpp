#include "kit/Realtime/RPCResend.hpp"

#include <cstdint>

namespace zentrova::kit {

namespace {

/// The code point starting at `at` and its length in bytes; a malformed byte counts as itself.
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t first = byte(at);
    std::size_t length = first < 0x80           ? 1
                         : (first >> 5) == 0x6  ? 2
                         : (first >> 4) == 0xE  ? 3
                         : (first >> 3) == 0x1E ? 4
                                                : 0;
    if (length == 0 || at + length > text.size())
        return {first, 1};
    if (length == 1)
        return {first, 1};
    char32_t value = first & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {first, 1};
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    return {value, length};
}

/// Unicode White_Space, line breaks included.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::size_t skipWhiteSpace(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        auto [c, length] = codePointAt(text, at);
        if (!isWhiteSpace(c))
            break;
        at += length;
    }
    return at;
}

} // namespace

const std::unordered_set<std::string>& RPCIdempotency::readOnlyMethods() {
    static const std::unordered_set<std::string> methods = {"readFile",
                                                            "listDirectory",
                                                            "getDirectoryTree",
                                                            "ripgrep",
                                                            "difftastic",
                                                            "gitStatus",
                                                            "gitDiff",
                                                            "agent-readiness",
                                                            "agent-setup-guide",
                                                            "list-agent-models",
                                                            "refresh-agent-availability",
                                                            "acp-options",
                                                            "preset-list",
                                                            "schedule-list",
                                                            "approval-rule-list",
                                                            "mcp-list",
                                                            "mcp-scope-preview",
                                                            "skill-list",
                                                            "skill-preview",
                                                            "skill-capabilities",
                                                            "custom-acp-list",
                                                            "queueList",
                                                            "conversation-trash-list",
                                                            "claude-list-rewind-points",
                                                            "codex-list-rewind-points",
                                                            "kx-history-page",
                                                            "kx-history-info",
                                                            "local-list-shares",
                                                            "local-list-listening",
                                                            "zent-status",
                                                            "zent-session-list",
                                                            "zent-search",
                                                            "zent-activity-list",
                                                            "zent-inbox",
                                                            "zent-autonomy-get",
                                                            "zent-cron-list",
                                                            "zent-identity-get",
                                                            "zent-notify-get",
                                                            "zent-display-status",
                                                            "zent-display-thumbnail",
                                                            "zent-hermes-model-get",
                                                            "zent-hermes-model-list",
                                                            "zent-hermes-approvals-get"};
    return methods;
}

RPCIdempotency::MethodClass RPCIdempotency::classify(std::string_view method) {
    return readOnlyMethods().count(std::string(method)) != 0 ? MethodClass::readOnly : MethodClass::mutating;
}

std::optional<std::string> RPCIdempotency::attachSubmissionID(std::string_view submissionID,
                                                              std::string_view paramsJSON) {
    std::size_t brace = skipWhiteSpace(paramsJSON, 0);
    if (brace >= paramsJSON.size() || paramsJSON[brace] != '{')
        return std::nullopt;
    std::size_t next = skipWhiteSpace(paramsJSON, brace + 1);
    bool empty = next < paramsJSON.size() && paramsJSON[next] == '}';
    std::string out(paramsJSON.substr(0, brace + 1));
    out += "\"";
    out += submissionIDKey;
    out += "\":\"";
    out += submissionID;
    out += "\"";
    if (!empty)
        out += ",";
    out += paramsJSON.substr(brace + 1);
    return out;
}

RPCIdempotency::Prepared RPCIdempotency::prepare(std::string_view method, std::string_view paramsJSON,
                                                 std::string_view submissionID) {
    if (classify(method) == MethodClass::readOnly)
        return {std::string(paramsJSON), true};
    if (auto attached = attachSubmissionID(submissionID, paramsJSON))
        return {std::move(*attached), true};
    return {std::string(paramsJSON), false};
}

} // namespace zentrova::kit
