/*
 * Turns a Markdown reply into text and code blocks for the watch. blocks splits the reply into
 * lines and cuts it at fences: lines outside go through textBlocks, which strips the markup with
 * stripInline, and lines inside go through compactCode, which leaves markup alone. plain joins the
 * contents of those blocks into a single string. Blocks come out in the order of the reply, and
 * empty ones are dropped.
 */
#include "watchkit/WatchReplyText.hpp"

#include "platform/text/Pattern.hpp"
#include "platform/text/Text.hpp"
#include "watchkit/WatchKitResources.hpp"

#include <array>

namespace zentrova::watch {

namespace text = platform::text;

namespace {

bool replyHorizontalSpace(char32_t c) {
    return c == U'\t' || text::isSpaceSeparator(c);
}

// Gives at least one line: an empty reply yields one empty line, and a closing newline yields an
// empty last line.
std::vector<std::string> replyLines(std::string_view reply) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = reply.find('\n', start);
        lines.emplace_back(
            reply.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

std::string replyJoin(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

} // namespace

// Indentation is allowed and whatever follows the run is ignored, so an indented "```cpp" gives
// the backtick, while a run of two gives nothing.
std::optional<char> WatchReplyText::fenceMark(std::string_view line) {
    const auto trimmed = text::trim(line, replyHorizontalSpace);
    if (trimmed.empty() || (trimmed[0] != '`' && trimmed[0] != '~'))
        return std::nullopt;
    const char mark = trimmed[0];
    std::size_t run = 0;
    while (run < trimmed.size() && trimmed[run] == mark)
        ++run;
    if (run < 3)
        return std::nullopt;
    return mark;
}

bool WatchReplyText::isHorizontalRule(std::string_view line) {
    std::u32string kept;
    for (char32_t c : text::codePoints(line))
        if (!text::isWhiteSpace(c))
            kept += c;
    if (kept.size() <= 2 || (kept[0] != U'-' && kept[0] != U'*' && kept[0] != U'_'))
        return false;
    return kept.find_first_not_of(kept[0]) == std::u32string::npos;
}

std::string WatchReplyText::stripInline(std::string_view line) {
    // Checked before the steps, or the list step would turn "- - -" into "• - -".
    if (isHorizontalRule(line))
        return "\u2014\u2014\u2014";
    struct Step {
        text::Pattern pattern;
        const char* replacement; // nothing: the localised image marker
    };
    // The steps run in order, each on the result of the one before. Images precede links, since
    // the link pattern would also match inside "![a](u)" and leave "!a". Bold precedes italics, so
    // "***a***" becomes "*a*" and then "a". Quotes precede lists, so "> - x" becomes "- x" and
    // then "• x".
    static const std::array<Step, 14> steps{{
        {text::Pattern(R"(!\[([^\]]*)\]\([^)]*\))"), nullptr},
        {text::Pattern(R"(\[([^\]]+)\]\([^)]*\))"), "$1"},
        {text::Pattern(R"(\[\]\(([^)]*)\))"), "$1"},
        {text::Pattern(R"(<(https?://[^>]+)>)"), "$1"},
        {text::Pattern(R"(^#{1,6}\s+)"), ""},
        {text::Pattern(R"(^>\s?)"), ""},
        {text::Pattern(R"(\*\*\s?([^*\n]+?)\s?\*\*)"), "$1"},
        {text::Pattern(R"(__\s?([^_\n]+?)\s?__)"), "$1"},
        {text::Pattern(R"(~~\s?([^~\n]+?)\s?~~)"), "$1"},
        {text::Pattern(R"((?<!\*)\*([^*\n]+?)\*(?!\*))"), "$1"},
        {text::Pattern(R"((?<![\w\\])_([^_\n]+?)_(?!\w))"), "$1"},
        {text::Pattern(R"(`([^`\n]+?)`)"), "$1"},
        {text::Pattern(R"(^\s*[-*+]\s+)"), "• "},
        {text::Pattern(R"(^\s*(\d+)[.)]\s+)"), "$1. "},
    }};
    std::string out(line);
    for (const auto& step : steps) {
        if (step.replacement) {
            out = step.pattern.replaceAll(out, step.replacement);
            continue;
        }
        // The marker is literal text: "$" or "\" in a translation must not act as a group reference.
        std::string marker;
        for (char c : trWatch("[图片]")) {
            if (c == '$' || c == '\\')
                marker += '\\';
            marker += c;
        }
        out = step.pattern.replaceAll(out, marker);
    }
    return text::trim(out, replyHorizontalSpace);
}

// A line that strips to nothing ends the block, so a lone ">" separates paragraphs just like a
// blank line; repeated blanks add no empty blocks.
std::vector<WatchReplyBlock> WatchReplyText::textBlocks(const std::vector<std::string>& lines) {
    std::vector<WatchReplyBlock> blocks;
    std::vector<std::string> run;
    const auto flush = [&] {
        if (!run.empty())
            blocks.push_back(WatchReplyBlock::text(replyJoin(run, "\n")));
        run.clear();
    };
    for (const auto& line : lines) {
        auto stripped = stripInline(line);
        if (stripped.empty())
            flush();
        else
            run.push_back(std::move(stripped));
    }
    flush();
    return blocks;
}

std::string WatchReplyText::compactCode(const std::vector<std::string>& lines) {
    static const text::Pattern trailing(R"(\s+$)");
    std::vector<std::string> kept;
    bool pendingBlank = false;
    for (const auto& line : lines) {
        auto cleaned = trailing.replaceAll(line, "");
        if (cleaned.empty()) {
            // A blank is only remembered here and written before the next code line, so "a", "",
            // "", "b" becomes "a", "", "b", and blanks at the start or end vanish.
            pendingBlank = !kept.empty();
            continue;
        }
        if (pendingBlank)
            kept.emplace_back();
        pendingBlank = false;
        kept.push_back(std::move(cleaned));
    }
    if (kept.size() > maxCodeLines) {
        // Taken before the resize but after the blanks were merged, so the note can show fewer
        // lines than the code block has in the reply.
        const auto total = static_cast<long long>(kept.size());
        kept.resize(maxCodeLines);
        return replyJoin(kept, "\n") + "\n" + trvWatch("…（共 %lld 行，在 iPhone 上看全文）", {total});
    }
    return replyJoin(kept, "\n");
}

std::vector<WatchReplyBlock> WatchReplyText::blocks(std::string_view reply) {
    const auto lines = replyLines(reply);
    std::vector<WatchReplyBlock> out;
    std::vector<std::string> pending;
    const auto flushText = [&] {
        for (auto& block : textBlocks(pending))
            out.push_back(std::move(block));
        pending.clear();
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!fenceMark(lines[i])) {
            pending.push_back(lines[i]);
            continue;
        }
        // Text gathered so far must go out before the code block to keep the order of the reply.
        flushText();
        std::vector<std::string> code;
        std::size_t j = i + 1;
        while (j < lines.size() && !fenceMark(lines[j]))
            code.push_back(lines[j++]);
        out.push_back(WatchReplyBlock::code(compactCode(code)));
        // For "A", "```", "x", "```", "B" the fence at index 1 leaves j at 3, and the loop goes on
        // at 4. Without a closing fence the rest of the reply is code.
        i = j; // the closing fence, or past the end
    }
    flushText();
    std::erase_if(out, [](const auto& block) { return block.content.empty(); });
    return out;
}

// Code keeps the limit and the note that compactCode applies, so a long code block is shortened
// here too.
std::string WatchReplyText::plain(std::string_view reply) {
    std::vector<std::string> parts;
    for (const auto& block : blocks(reply))
        parts.push_back(block.content);
    return replyJoin(parts, "\n\n");
}

} // namespace zentrova::watch
