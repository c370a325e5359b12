/*
 * Builds a diff comment from the lines the user marked and converts it to and from JSON. make
 * stores two views of those lines: a capped snippet for reading and a hash of the full text for
 * later comparison. The snippet may lose text, so it cannot stand in for the hash.
 */
#include "kit/Comments/DiffComment.hpp"

#include "kit/Comments/DiffCommentHasher.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace json = platform::json;

DiffComment DiffComment::make(std::string path, DiffSide side, std::int64_t startLine, std::int64_t endLine,
                              std::string text, const std::vector<std::string>& lines,
                              std::string fileRevision, std::string id, std::int64_t createdAt) {
    return DiffComment{.id = std::move(id),
                       .path = std::move(path),
                       .side = side,
                       .lineRange = DiffLineRange(startLine, endLine),
                       .snippet = cappedSnippet(lines),
                       .contentHash = DiffCommentHasher::hash(lines),
                       .fileRevision = std::move(fileRevision),
                       .text = std::move(text),
                       .createdAt = createdAt};
}

std::string DiffComment::cappedSnippet(const std::vector<std::string>& lines) {
    const std::size_t kept = std::min(lines.size(), maxSnippetLines);
    std::string joined;
    for (std::size_t i = 0; i < kept; ++i) {
        if (i > 0)
            joined += '\n';
        joined += lines[i];
    }
    // Fifteen lines give the first twelve and then a line holding only the ellipsis.
    if (lines.size() > maxSnippetLines) {
        joined += '\n';
        joined += platform::text::ellipsis;
    }
    // Counts characters, not bytes, including the line breaks and the ellipsis line added above. A
    // joined text of 2500 characters becomes its first 2000 plus an ellipsis, so the result can
    // reach 2001 and the cut may remove the earlier marker.
    if (platform::text::characterCount(joined) > maxSnippetCharacters)
        return platform::text::prefixCharacters(joined, maxSnippetCharacters) +
               std::string(platform::text::ellipsis);
    return joined;
}

std::string DiffComment::location() const {
    return path + ":" + lineRange.displayText();
}

DiffComment DiffComment::decode(const platform::Json& j) {
    json::requireObject(j, "diff comment");
    // A missing or mistyped member throws before a comment exists, so no half-filled one is
    // returned. The keys must stay in step with encode.
    return DiffComment{.id = json::requiredString(j, "id"),
                       .path = json::requiredString(j, "path"),
                       .side = DiffSides::decode(json::requiredMember(j, "side")),
                       .lineRange = DiffLineRange::decode(json::requiredMember(j, "lineRange")),
                       .snippet = json::requiredString(j, "snippet"),
                       .contentHash = json::requiredString(j, "contentHash"),
                       .fileRevision = json::requiredString(j, "fileRevision"),
                       .text = json::requiredString(j, "text"),
                       .createdAt = json::requiredInt(j, "createdAt")};
}

platform::Json DiffComment::encode() const {
    return platform::Json{{"id", id},
                          {"path", path},
                          {"side", DiffSides::rawValue(side)},
                          {"lineRange", lineRange.encode()},
                          {"snippet", snippet},
                          {"contentHash", contentHash},
                          {"fileRevision", fileRevision},
                          {"text", text},
                          {"createdAt", createdAt}};
}

} // namespace zentrova::kit
