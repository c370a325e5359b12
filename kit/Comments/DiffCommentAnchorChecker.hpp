#pragma once
// Whether a stored comment still points at the code it was written for, judged against a snapshot of
// the file's current state, with a warning text for every verdict but current.

#include "kit/Comments/DiffComment.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::kit {

struct DiffFileSnapshot {
    std::string path;
    std::string revision;
    /// Lines without terminators; absent when unknown.
    std::optional<std::vector<std::string>> oldLines;
    std::optional<std::vector<std::string>> newLines;

    const std::optional<std::vector<std::string>>& lines(DiffSide side) const {
        return side == DiffSide::old ? oldLines : newLines;
    }
    friend bool operator==(const DiffFileSnapshot&, const DiffFileSnapshot&) = default;
};

struct DiffCommentStaleness {
    enum class Kind { current, contentChanged, lineOutOfRange, fileChanged, unavailable };
    Kind kind = Kind::current;
    /// The number of lines the side now has, for `lineOutOfRange`; 0 otherwise.
    std::int64_t maxLine = 0;

    static DiffCommentStaleness of(Kind kind) { return {kind, 0}; }
    static DiffCommentStaleness lineOutOfRange(std::int64_t maxLine) {
        return {Kind::lineOutOfRange, maxLine};
    }

    bool isCurrent() const { return kind == Kind::current; }
    /// Looked up each time; absent for `current`.
    std::optional<std::string> warningText() const;
    friend bool operator==(const DiffCommentStaleness&, const DiffCommentStaleness&) = default;
};

struct DiffCommentAnchorChecker {
    static DiffCommentStaleness check(const DiffComment& comment, const DiffFileSnapshot& snapshot);
    /// The ids of the comments whose check is not current; a comment on another path counts as stale.
    static std::set<std::string> staleIDs(const std::vector<DiffComment>& comments,
                                          const DiffFileSnapshot& snapshot);
};

} // namespace zentrova::kit
