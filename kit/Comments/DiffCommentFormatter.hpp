#pragma once
// Builds the one message that sends the chosen line comments to the agent: a text listing each
// comment with its place, code and wording, the review envelope with the same comments as data, a
// local id that is the same for the same set of comments, and the ids of all comments given. Limits
// drop comments from the end, first keeping their code, then without it.

#include "kit/Comments/DiffComment.hpp"
#include "kit/Comments/DiffCommentsEnvelope.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace zentrova::kit {

struct DiffCommentMessage {
    std::string text;
    DiffCommentsEnvelope structured;
    /// "review-" and the hash of the sorted ids of all comments given.
    std::string localId;
    /// All comments given, in message order, also those the limits left out.
    std::vector<std::string> commentIDs;

    bool isEmpty() const { return commentIDs.empty(); }
    friend bool operator==(const DiffCommentMessage&, const DiffCommentMessage&) = default;
};

struct DiffCommentFormatter {
    struct Options {
        /// Below 0 counts as 0 (a message given comments still lists one).
        std::int64_t maxComments;
        /// Negative: no line limit.
        std::int64_t maxSnippetLinesPerComment;
        std::int64_t maxSnippetCharactersPerComment;
        std::int64_t maxTotalCharacters;
        bool includeStructuredMetadata;
        friend bool operator==(const Options&, const Options&) = default;
    };

    /// By path, start line, end line, side ("new" before "old"), creation time, id.
    static std::vector<DiffComment> ordered(std::vector<DiffComment> comments);
    static std::string localId(std::vector<std::string> commentIDs);
    static DiffCommentMessage message(const std::vector<DiffComment>& comments,
                                      const std::set<std::string>& staleIDs, const Options& options);
    /// A comment's snippet cut to the per-comment limits, as the text and the envelope show it.
    static std::string cappedSnippet(const std::string& snippet, const Options& options);
    /// The longest run of consecutive "`" in `text`.
    static std::size_t longestBacktickRun(const std::string& text);
};

} // namespace zentrova::kit
