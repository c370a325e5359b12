/*
 * Turns line comments into one localized message under character limits. message() sorts the
 * comments, derives the local id from all their ids and cuts the snippets. It then tries blocks
 * with code before blocks without, each time from the largest allowed count down to one, and takes
 * the first text that fits. The envelope is filled from the same order, count and excerpts, so the
 * comments it lists are those in the text.
 */
#include "kit/Comments/DiffCommentFormatter.hpp"

#include "kit/Comments/DiffCommentHasher.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <tuple>

namespace zentrova::kit {

namespace text = platform::text;

namespace {

/// String order over canonically composed text, so canonically equivalent strings compare equal
/// (UTF-8 bytes sort as their code points do).
bool canonicallyLess(const std::string& a, const std::string& b) {
    return text::nfc(a) < text::nfc(b);
}

/// One piece of the text with its length in characters, counted once.
struct CountedPiece {
    std::string text;
    std::int64_t characters = 0;
    // Needed because a line feed joined on after a carriage return forms one character with it.
    bool endsWithCR = false;
};

CountedPiece counted(std::string piece) {
    const auto count = static_cast<std::int64_t>(text::characterCount(piece));
    const bool cr = !piece.empty() && piece.back() == '\r';
    return {std::move(piece), count, cr};
}

/// `excerpt` is the comment's snippet as `cappedSnippet` gives it.
std::string block(const DiffComment& comment, const std::string& excerpt, std::size_t number, bool headless,
                  bool stale) {
    std::string out = KitResources::tr(
        "[%lld] %@（%@）", {TextArgument(static_cast<std::int64_t>(number)), TextArgument(comment.location()),
                            TextArgument(DiffSides::displayName(comment.side))});
    if (!headless && !excerpt.empty()) {
        // The fence is one backtick longer than the longest run in the excerpt, and at least
        // three, so the code cannot close it early: a longest run of 2 gives 3, a run of 4 gives
        // 5.
        const std::string fence(
            std::max<std::size_t>(DiffCommentFormatter::longestBacktickRun(excerpt) + 1, 3), '`');
        out += '\n';
        out += KitResources::tr("代码：");
        out += '\n' + fence + '\n' + excerpt + '\n' + fence;
    }
    out += '\n';
    out += KitResources::tr("评论：%@", {TextArgument(comment.text)});
    if (stale) {
        out += '\n';
        out += KitResources::tr("⚠️ 此位置对应代码已变化，请以当前文件为准。");
    }
    return out;
}

std::string headline(std::int64_t listed, std::int64_t omitted) {
    if (omitted == 0)
        return KitResources::tr("请按以下 %lld 条行评论修改代码：", {TextArgument(listed)});
    return KitResources::tr("请按以下 %lld 条行评论修改代码（另有 %lld 条已省略）：",
                            {TextArgument(listed), TextArgument(omitted)});
}

/// The characters of the headline and the first `n` blocks joined with "\n\n". Joining adds two
/// characters per seam, one less where a piece ends with a carriage return (CR LF is one character).
std::int64_t joinedCharacters(const CountedPiece& head, const std::vector<CountedPiece>& blocks,
                              std::size_t n) {
    std::int64_t total = head.characters;
    bool previousCR = head.endsWithCR;
    for (std::size_t i = 0; i < n; ++i) {
        // Summing stored counts spares counting the joined text again for every n tried. A head of
        // 20 characters and a block of 30 give 52, or 51 when the head ends with a carriage
        // return.
        total += 2 - (previousCR ? 1 : 0) + blocks[i].characters;
        previousCR = blocks[i].endsWithCR;
    }
    return total;
}

std::string joined(const CountedPiece& head, const std::vector<CountedPiece>& blocks, std::size_t n) {
    std::string out = head.text;
    for (std::size_t i = 0; i < n; ++i)
        out += "\n\n" + blocks[i].text;
    return out;
}

DiffCommentsEnvelope envelope(const std::vector<DiffComment>& comments,
                              const std::vector<std::string>& excerpts, std::size_t n, std::int64_t omitted,
                              const std::set<std::string>& staleIDs,
                              const DiffCommentFormatter::Options& options) {
    DiffCommentsEnvelope out;
    out.omitted = omitted;
    if (!options.includeStructuredMetadata)
        return out;
    // excerpts runs parallel to comments, so both need at least n entries.
    for (std::size_t i = 0; i < n; ++i) {
        const auto& c = comments[i];
        out.comments.push_back({.id = c.id,
                                .path = c.path,
                                .side = std::string(DiffSides::rawValue(c.side)),
                                .startLine = c.lineRange.start(),
                                .endLine = c.lineRange.end(),
                                .snippet = excerpts[i],
                                .contentHash = c.contentHash,
                                .fileRevision = c.fileRevision,
                                .text = c.text,
                                .stale = staleIDs.contains(c.id)});
    }
    return out;
}

} // namespace

std::vector<DiffComment> DiffCommentFormatter::ordered(std::vector<DiffComment> comments) {
    struct Keyed {
        std::string path;
        std::string id;
        // Points into the function's own parameter, which must not change until the results are
        // copied out.
        const DiffComment* comment;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(comments.size());
    for (const auto& c : comments)
        keyed.push_back({text::nfc(c.path), text::nfc(c.id), &c});
    // Stable, so comments with equal keys stay in the order given. The tuples hold references to
    // the normalized strings, which spares copying them in each comparison.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const auto key = [](const Keyed& k) {
            return std::make_tuple(std::cref(k.path), k.comment->lineRange.start(),
                                   k.comment->lineRange.end(), DiffSides::rawValue(k.comment->side),
                                   k.comment->createdAt, std::cref(k.id));
        };
        return key(a) < key(b);
    });
    std::vector<DiffComment> out;
    out.reserve(keyed.size());
    for (const auto& k : keyed)
        out.push_back(*k.comment);
    return out;
}

std::string DiffCommentFormatter::localId(std::vector<std::string> commentIDs) {
    // Sorting first makes the id independent of the order in which the ids are given.
    std::stable_sort(commentIDs.begin(), commentIDs.end(), canonicallyLess);
    return "review-" + DiffCommentHasher::hash(commentIDs);
}

std::size_t DiffCommentFormatter::longestBacktickRun(const std::string& excerpt) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char c : excerpt) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The line limit applies first, then the character limit to its result. An empty snippet stays
// empty under every limit, so block() leaves the code part out.
std::string DiffCommentFormatter::cappedSnippet(const std::string& snippet, const Options& options) {
    if (snippet.empty())
        return {};
    // Invalid sequences read as U+FFFD, as the character rules read them.
    const std::string repaired = text::isValidUTF8(snippet) ? snippet : text::lossyUTF8(snippet);
    // Lines end at a line feed that is a character of its own: a CR LF pair is one character and
    // splits nothing. A line feed after anything else is always a character alone, so the bytes say
    // where lines end.
    std::string out;
    const std::int64_t maxLines = options.maxSnippetLinesPerComment;
    // Text without a line feed is one line. With a limit of 2, "a\nb\nc" raises this to 2 at the
    // first line feed and is cut at the second, giving "a\nb\n" and the ellipsis.
    std::int64_t lines = 1;
    std::size_t cut = std::string::npos;
    for (std::size_t at = repaired.find('\n'); at != std::string::npos; at = repaired.find('\n', at + 1)) {
        if (at > 0 && repaired[at - 1] == '\r')
            continue;
        if (maxLines >= 0 && lines == maxLines) {
            cut = at;
            break;
        }
        ++lines;
    }
    // A limit of 0 never matches in the loop, where the count starts at 1.
    if (maxLines == 0)
        out = text::ellipsis;
    else if (cut != std::string::npos)
        out = repaired.substr(0, cut) + '\n' + std::string(text::ellipsis);
    else
        out = repaired;
    const auto count = static_cast<std::int64_t>(text::characterCount(out));
    if (count > options.maxSnippetCharactersPerComment) {
        // The ellipsis comes on top of the limit: 12 characters with a limit of 10 give the first
        // 10 and the ellipsis. A negative limit leaves only the ellipsis.
        const auto keep = std::max<std::int64_t>(options.maxSnippetCharactersPerComment, 0);
        return text::prefixCharacters(out, static_cast<std::size_t>(keep)) + std::string(text::ellipsis);
    }
    return out;
}

DiffCommentMessage DiffCommentFormatter::message(const std::vector<DiffComment>& comments,
                                                 const std::set<std::string>& staleIDs,
                                                 const Options& options) {
    DiffCommentMessage out;
    const std::vector<DiffComment> sorted = ordered(comments);
    for (const auto& c : sorted)
        out.commentIDs.push_back(c.id);
    // Taken from all ids before any limit applies, so the same comments get the same id whatever
    // the options are.
    out.localId = localId(out.commentIDs);
    if (sorted.empty()) {
        out.text = KitResources::tr("没有可发送的行评论。");
        return out;
    }
    const auto total = static_cast<std::int64_t>(sorted.size());
    const auto cap = static_cast<std::size_t>(std::clamp<std::int64_t>(options.maxComments, 0, total));
    // Each excerpt is capped once, for the text and the structured metadata alike.
    std::vector<std::string> excerpts;
    excerpts.reserve(cap);
    // One excerpt is made even when cap is 0, because the fallback below lists the first comment.
    for (std::size_t i = 0; i < std::max<std::size_t>(cap, 1); ++i)
        excerpts.push_back(cappedSnippet(sorted[i].snippet, options));
    // Blocks do not depend on how many comments are listed, so each is built and counted once per
    // mode; only the headline changes with the count.
    std::vector<CountedPiece> blocks[2];
    const auto blocksFor = [&](bool headless) -> const std::vector<CountedPiece>& {
        auto& built = blocks[headless ? 1 : 0];
        if (built.empty())
            for (std::size_t i = 0; i < cap; ++i)
                built.push_back(
                    counted(block(sorted[i], excerpts[i], i + 1, headless, staleIDs.contains(sorted[i].id))));
        return built;
    };
    std::size_t taken = 0;
    for (bool headless : {false, true}) {
        const auto& built = blocksFor(headless);
        // With a cap of 3 the tries are 3, 2, 1 with code and then 3, 2, 1 without, so one comment
        // with its code is preferred to several without. A cap of 0 skips this loop.
        for (std::size_t n = cap; n >= 1 && taken == 0; --n) {
            const auto omitted = total - static_cast<std::int64_t>(n);
            // The headline's counts and wording depend on n, so its length is taken anew each
            // time.
            const CountedPiece head = counted(headline(static_cast<std::int64_t>(n), omitted));
            if (joinedCharacters(head, built, n) <= options.maxTotalCharacters) {
                out.text = joined(head, built, n);
                taken = n;
            }
        }
        if (taken != 0)
            break;
    }
    // Reached when nothing fits or cap is 0. This text is not measured against maxTotalCharacters
    // and may be longer.
    if (taken == 0) {
        taken = 1;
        out.text = headline(1, total - 1) + "\n\n" +
                   block(sorted[0], excerpts[0], 1, true, staleIDs.contains(sorted[0].id));
    }
    // The envelope carries the excerpts even when the text was built without code.
    out.structured =
        envelope(sorted, excerpts, taken, total - static_cast<std::int64_t>(taken), staleIDs, options);
    return out;
}

} // namespace zentrova::kit
