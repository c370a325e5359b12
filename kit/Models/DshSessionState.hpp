#pragma once
// The controls of a dsh session as its daemon publishes them in the session's metadata: the session's
// own id, whether it can be resumed, the models, modes and effort levels it offers with the current
// selection of each, and its context usage. Only control version 1 is understood.

#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct DshSessionState {
    /// One offered option of a control.
    struct Choice {
        std::string code;
        std::string value;
        std::optional<std::string> description;

        friend bool operator==(const Choice&, const Choice&) = default;
    };

    static constexpr std::int64_t understoodControlVersion = 1;

    std::int64_t controlVersion = 0;
    std::string sessionId;
    bool resumeSupported = false;
    std::optional<std::vector<Choice>> models;
    std::optional<std::string> model;
    std::optional<std::vector<Choice>> modes;
    std::optional<std::string> mode;
    std::optional<std::vector<Choice>> efforts;
    std::optional<std::string> effort;
    std::optional<std::int64_t> contextTokens;
    std::optional<std::int64_t> contextWindow;

    bool canResume() const;
    bool hasContextUsage() const;
    /// The options of the control named exactly "model", "mode" or "effort"; empty for any other name,
    /// an absent list or another control version.
    std::vector<Choice> choices(std::string_view control) const;
    /// The current selection of that control; absent under the same conditions.
    std::optional<std::string> selection(std::string_view control) const;

    friend bool operator==(const DshSessionState&, const DshSessionState&) = default;
};

void to_json(platform::Json& j, const DshSessionState& v);
/// Strict: a missing required field, a value of the wrong kind or one bad choice throws JsonError.
void from_json(const platform::Json& j, DshSessionState& v);
void to_json(platform::Json& j, const DshSessionState::Choice& v);
void from_json(const platform::Json& j, DshSessionState::Choice& v);

} // namespace zentrova::kit

template <>
struct std::hash<zentrova::kit::DshSessionState::Choice> {
    std::size_t operator()(const zentrova::kit::DshSessionState::Choice& v) const noexcept;
};

template <>
struct std::hash<zentrova::kit::DshSessionState> {
    std::size_t operator()(const zentrova::kit::DshSessionState& v) const noexcept;
};
