#pragma once
// A remark the user leaves on one line or a run of lines on one side of a diff, with the lines' text
// (capped) and a hash of all of them so that a later check can tell whether the code moved on.

#include "kit/Comments/DiffLineRange.hpp"
#include "kit/Comments/DiffSide.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::kit {

struct DiffComment {
    static constexpr std::size_t maxSnippetLines = 12;
    static constexpr std::size_t maxSnippetCharacters = 2000;

    std::string id;
    /// The commented file's path as the diff names it.
    std::string path;
    DiffSide side = DiffSide::new_;
    DiffLineRange lineRange{1, 1};
    /// The anchored lines' text, capped by `cappedSnippet`.
    std::string snippet;
    /// `DiffCommentHasher::hash` of all anchored lines.
    std::string contentHash;
    std::string fileRevision;
    /// The user's remark; the one field edited in place.
    std::string text;
    /// Milliseconds since 1970.
    std::int64_t createdAt = 0;

    /// Caps and hashes `lines`, normalises the range; copies the rest.
    static DiffComment make(std::string path, DiffSide side, std::int64_t startLine, std::int64_t endLine,
                            std::string text, const std::vector<std::string>& lines, std::string fileRevision,
                            std::string id, std::int64_t createdAt);
    /// At most 12 lines (a 13th "…" marks more), joined with "\n", then at most 2000 characters and "…".
    static std::string cappedSnippet(const std::vector<std::string>& lines);
    /// The path, ":" and the range's display text.
    std::string location() const;

    /// Strict: all nine keys with values of their JSON type; throws JsonError otherwise.
    static DiffComment decode(const platform::Json& json);
    platform::Json encode() const;
    friend bool operator==(const DiffComment&, const DiffComment&) = default;
};

} // namespace zentrova::kit
