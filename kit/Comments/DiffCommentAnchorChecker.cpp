/*
 * Judges whether a comment still fits its file by trying the strongest evidence the snapshot
 * offers. Path and line count can rule a comment out; after that the hash of the anchored lines
 * decides, with the file revision as a fallback when lines or hash are missing. The verdict then
 * selects the warning text.
 */
#include "kit/Comments/DiffCommentAnchorChecker.hpp"

#include "kit/Comments/DiffCommentHasher.hpp"
#include "kit/Localization/KitResources.hpp"

namespace zentrova::kit {

std::optional<std::string> DiffCommentStaleness::warningText() const {
    switch (kind) {
    case Kind::current:
        return std::nullopt;
    case Kind::contentChanged:
        return KitResources::tr("此位置的代码已变化，评论可能不再对应");
    case Kind::lineOutOfRange:
        return KitResources::tr("此位置已超出文件当前范围（共 %lld 行）", {TextArgument(maxLine)});
    case Kind::fileChanged:
        return KitResources::tr("文件已更新，无法确认此位置是否仍对应");
    case Kind::unavailable:
        return KitResources::tr("无法读取该文件以确认此位置");
    }
    return std::nullopt;
}

DiffCommentStaleness DiffCommentAnchorChecker::check(const DiffComment& comment,
                                                     const DiffFileSnapshot& snapshot) {
    using Kind = DiffCommentStaleness::Kind;
    if (comment.path != snapshot.path)
        return DiffCommentStaleness::of(Kind::unavailable);
    // An empty stored revision proves nothing, so it does not match even an empty snapshot
    // revision.
    const bool revisionMatches = !comment.fileRevision.empty() && comment.fileRevision == snapshot.revision;
    const auto& lines = snapshot.lines(comment.side);
    if (!lines)
        return DiffCommentStaleness::of(revisionMatches ? Kind::current : Kind::fileChanged);
    const auto count = static_cast<std::int64_t>(lines->size());
    // Line numbers start at 1 and the end is inclusive: a range of 18 to 21 in a file of 20 lines
    // is out of range, with 20 reported. This check also keeps the slice below within the vector.
    if (count < comment.lineRange.end())
        return DiffCommentStaleness::lineOutOfRange(count);
    if (comment.contentHash.empty())
        return DiffCommentStaleness::of(revisionMatches ? Kind::current : Kind::contentChanged);
    // A range of 3 to 5 copies indexes 2, 3 and 4, since the second iterator is exclusive.
    const std::vector<std::string> anchored(lines->begin() + (comment.lineRange.start() - 1),
                                            lines->begin() + comment.lineRange.end());
    // The revision is not consulted here: an edit elsewhere in the file leaves the comment
    // current, while an insertion above it that shifts different text into the range makes it
    // stale.
    return DiffCommentStaleness::of(
        DiffCommentHasher::hash(anchored) == comment.contentHash ? Kind::current : Kind::contentChanged);
}

std::set<std::string> DiffCommentAnchorChecker::staleIDs(const std::vector<DiffComment>& comments,
                                                         const DiffFileSnapshot& snapshot) {
    // Comments sharing an id collapse to one entry, which is present if at least one of them is
    // stale.
    std::set<std::string> out;
    for (const auto& comment : comments)
        if (!check(comment, snapshot).isCurrent())
            out.insert(comment.id);
    return out;
}

} // namespace zentrova::kit
