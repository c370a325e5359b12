#pragma once
// An agent's Markdown reply made readable on the watch: paragraphs of plain text with the inline
// marks removed, and compacted code blocks.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::watch {

struct WatchReplyBlock {
    enum class Kind { text, code };
    Kind kind = Kind::text;
    std::string content;
    static WatchReplyBlock text(std::string s) { return {Kind::text, std::move(s)}; }
    static WatchReplyBlock code(std::string s) { return {Kind::code, std::move(s)}; }
    friend bool operator==(const WatchReplyBlock&, const WatchReplyBlock&) = default;
};

struct WatchReplyText {
    static constexpr std::size_t maxCodeLines = 40;

    static std::vector<WatchReplyBlock> blocks(std::string_view reply);
    /// Every block's text, joined with blank lines.
    static std::string plain(std::string_view reply);

    /// The fence character ('`' or '~') of a line that opens or closes a code block.
    static std::optional<char> fenceMark(std::string_view line);
    static bool isHorizontalRule(std::string_view line);
    static std::string stripInline(std::string_view line);
    static std::vector<WatchReplyBlock> textBlocks(const std::vector<std::string>& lines);
    static std::string compactCode(const std::vector<std::string>& lines);
};

} // namespace zentrova::watch
