#pragma once
// How a waiting request shows on the watch: its title, risk, kind and notes, from the tool's name.

#include "watchdirect/WatchDirectAgentState.hpp"
#include "watchkit/WatchItemEnums.hpp"

#include <optional>
#include <string>

namespace zentrova::watchdirect {

struct WatchDirectClassifier {
    struct Result {
        std::string title;
        watch::WatchRisk risk = watch::WatchRisk::normal;
        watch::WatchItemKind kind = watch::WatchItemKind::approval;
        std::optional<std::string> note;
        std::optional<std::string> riskNote;
        friend bool operator==(const Result&, const Result&) = default;
    };

    /// The tool name lower-cased with only its letters kept ("Ask_User-Question" → "askuserquestion").
    static std::string normalisedTool(std::string_view tool);
    /// Every tool name has an answer; tools not in the table are dangerous.
    static Result classify(const WatchDirectRequest& request);
};

} // namespace zentrova::watchdirect
