#pragma once
// Turns a unified diff into display lines: each with its kind, its numbers on the old and new side,
// its text without the marker and the anchor a comment on it attaches to.

#include "kit/Comments/DiffSide.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

enum class DiffLineKind { fileHeader, hunkHeader, addition, deletion, context, meta, other };

inline bool isCode(DiffLineKind kind) {
    return kind == DiffLineKind::addition || kind == DiffLineKind::deletion || kind == DiffLineKind::context;
}

struct DiffCommentAnchor {
    DiffSide side = DiffSide::new_;
    std::int64_t line = 1;

    DiffCommentAnchor() = default;
    /// Raises `line` to at least 1.
    DiffCommentAnchor(DiffSide side, std::int64_t line);
    std::size_t hash() const;
    friend bool operator==(const DiffCommentAnchor&, const DiffCommentAnchor&) = default;
};

struct DiffDisplayLine {
    /// The line's 0-based position in the diff text.
    std::int64_t id = 0;
    /// The raw line, marker included.
    std::string text;
    DiffLineKind kind = DiffLineKind::other;
    std::optional<std::int64_t> oldLine;
    std::optional<std::int64_t> newLine;
    /// Without the one-character marker for code lines; the whole line otherwise.
    std::string content;
    /// Absent for lines that cannot be commented.
    std::optional<DiffCommentAnchor> anchor;

    bool isCommentable() const { return anchor.has_value(); }
    /// The number shown beside the line: the new number (else the old) for additions and context,
    /// the old number for deletions, none otherwise.
    std::optional<std::int64_t> gutterNumber() const;
    friend bool operator==(const DiffDisplayLine&, const DiffDisplayLine&) = default;
};

struct DiffLineIndex {
    static std::vector<DiffDisplayLine> lines(std::string_view diff);
    /// The base-10 value of the run of numeric characters at the start of `text`: nothing when the run
    /// is empty, holds anything but ASCII digits, or exceeds the signed 64-bit range.
    static std::optional<std::int64_t> leadingNumber(std::string_view text);
};

} // namespace zentrova::kit
