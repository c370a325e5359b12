#pragma once
// How many sub-agents a session's agent has at work, with a few short labels for them. Labels are
// cleaned on the way in: white space collapsed, words that look like file paths dropped, lengths and
// count capped, repeats removed.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct ActiveSubAgents {
    static constexpr std::size_t maxLabelLength = 40;
    static constexpr std::size_t maxLabelCount = 8;

    /// Never negative.
    std::int64_t count = 0;
    /// At most 8 labels of 1 to 40 characters, no two equal; absent rather than empty.
    std::optional<std::vector<std::string>> labels;

    ActiveSubAgents() = default;
    /// A negative count becomes 0; the labels are cleaned and an empty result becomes absent.
    ActiveSubAgents(std::int64_t count, const std::optional<std::vector<std::string>>& labels);

    /// The usable labels of `labels` in order, each cleaned, repeats skipped, at most 8.
    static std::vector<std::string> sanitize(const std::optional<std::vector<std::string>>& labels);
    /// One label cleaned; nothing when no usable text is left.
    static std::optional<std::string> sanitize(const std::string& label);

    /// Never fails: a value of another shape gives count 0 and no labels.
    static ActiveSubAgents decode(const platform::Json& json);
    platform::Json encode() const;
    friend bool operator==(const ActiveSubAgents&, const ActiveSubAgents&) = default;
};

} // namespace zentrova::kit
