#pragma once
// The diff of one file of a session's project, with its line counts.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct GitDiffReport {
    std::string path;
    /// The unified diff.
    std::string diff;
    std::int64_t added = 0;
    std::int64_t removed = 0;

    /// A report whose absent counts are counted from the diff.
    static GitDiffReport make(std::string path, std::string diff, std::optional<std::int64_t> added,
                              std::optional<std::int64_t> removed);

    /// The diff holds nothing but white space and line breaks.
    bool isEmpty() const;

    friend bool operator==(const GitDiffReport&, const GitDiffReport&) = default;
};

} // namespace zentrova::kit
