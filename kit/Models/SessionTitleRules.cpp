/*
 * Derives short session titles and one-line previews from raw chat text, terminal titles and
 * paths. Title resolution tries its sources in a fixed order, passes every source but the custom
 * title through a cleaning pipeline and a placeholder test, and ends with a title made from the
 * folder. The pipeline strips markup, links, paths and identifiers, picks the first sentence and
 * cuts it to a display width; previews reuse many of the patterns but pick from the end of the
 * text. The pattern cache is the only state that changes between calls, and a lock guards it.
 */
#include "kit/Models/SessionTitleRules.hpp"

#include "domain/DomainID.hpp"
#include "platform/text/Pattern.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace zentrova::kit {

namespace {

namespace Text = platform::text;
using Characters = std::vector<std::string>;

// ---- Patterns --------------------------------------------------------------------------------------

constexpr std::string_view commandArgumentsPattern = R"re(<command-args>([\s\S]*?)</command-args>)re";
// The backreference makes a block end with the tag that opened it, so a `</bash-stdout>` inside a
// `<bash-input>` block does not close it.
constexpr std::string_view commandTagPattern =
    R"re(<(command-name|command-message|command-args|local-command-stdout|local-command-stderr|local-command-caveat|system-reminder|bash-input|bash-stdout|bash-stderr)>[\s\S]*?</\1>)re";
// A fence that is left open matches too, because `$` can stand for the closing backticks.
constexpr std::string_view codeFencePattern = R"re(```[\s\S]*?(```|$))re";
// The closing name need not equal the opening one, and the match ends at the first closing tag:
// `<a>x<b>y</b>z</a>` leaves `z</a>`, whose tag loneTagPattern removes in the title pipeline.
constexpr std::string_view pairedTagPattern = R"re(<[A-Za-z][\w:-]*>[\s\S]*?</[A-Za-z][\w:-]*>)re";
constexpr std::string_view loneTagPattern = R"re(</?[A-Za-z][\w:-]*(\s[^>]*)?/?>)re";
constexpr std::string_view linkPattern = R"re(!?\[([^\]]*)\]\([^)]*\))re";
// Only the opening word counts, so `[Image #1]` matches. The link step runs earlier in the title
// pipeline and has by then turned `[Image](x)` into plain `Image`.
constexpr std::string_view attachmentPattern = R"re(\[(Image|Pasted|Request)[^\]]*\])re";
constexpr std::string_view inlineCodePattern = R"re(`([^`]*)`)re";
// Group 2 is the inner text. Both sides need the same marker, and a single underscore is none, so
// `**bold**` gives `bold` while `snake_case` stays.
constexpr std::string_view emphasisPattern = R"re((\*{1,3}|~~|__)([^*~_\n]+)\1)re";
constexpr std::string_view webAddressPattern =
    R"re((?i)\b(https?|ftp|file)://[A-Za-z0-9\-._~:/?#@!$&'()*+,;=%]+|\bwww\.[A-Za-z0-9\-._~:/?#@!$&'()*+,;=%]+)re";
constexpr std::string_view identifierPattern =
    R"re((?i)\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\b)re";
constexpr std::string_view longHexPattern = R"re(\b[0-9a-f]{16,}\b)re";
// At most 16 characters may stand between the brackets: `[bug] login fails` becomes `login fails`,
// but a longer bracketed opening is kept as content.
constexpr std::string_view leadingTagPattern = R"re(^\s*[【\[][^】\]]{0,16}[】\]]\s*)re";
// The marker must be followed by white space, so `3.5 release` keeps its number.
constexpr std::string_view listMarkerPattern = R"re(^\s{0,3}(#{1,6}|>|[-*+]|\d+[.)])\s+)re";
// The lookahead asks for four non-space characters in a row after the comma, so the role opening
// stays when little would be left without it.
constexpr std::string_view roleOpeningPattern = R"re(^你是[^，,。\n]{1,40}[，,]\s*(?=\S{4}))re";
// Three forms: a path from the root, `~` or dots; a drive path with a backslash; and a relative
// path with at least two slashes. So `src/ui/main.cpp` matches and `and/or` does not.
constexpr std::string_view pathPattern =
    R"re((?<![\w.])(?:~|\.{1,2})?(?:/[\w.\-@+]+)+/?|[A-Za-z]:\\[^\s]+|\b[\w.\-@+]+(?:/[\w.\-@+]+){2,}/?)re";
// Must fit what fallbackTitle writes for a folder name of up to 80 characters, with or without the
// clock time, as in `app 的会话 · 09:05`.
constexpr std::string_view fallbackTitlePattern = R"re(^.{1,80} 的会话( · \d{1,2}:\d{2})?$)re";

// Compiled patterns by their text, for the life of the process. The lock is held only to look up,
// compile and store; matching runs outside it. A pattern that does not compile is not stored.
std::optional<platform::text::Pattern> cachedPattern(std::string_view source) {
    static std::mutex regexLock;
    static std::map<std::string, platform::text::Pattern, std::less<>> regexCache;
    std::lock_guard lock(regexLock);
    if (auto it = regexCache.find(source); it != regexCache.end())
        return it->second;
    platform::text::Pattern compiled{source};
    if (!compiled.isValid())
        return std::nullopt;
    regexCache.emplace(std::string(source), compiled);
    // The caller gets its own Pattern object, so later matching does not read the shared map.
    return compiled;
}

// Gives the text back unchanged when the pattern does not compile, so a bad pattern costs one step
// and not the title.
std::string replace(std::string_view text, std::string_view pattern, std::string_view with) {
    auto compiled = cachedPattern(pattern);
    return compiled ? compiled->replaceAll(text, with) : std::string(text);
}

/// `replace` where the text can hold a match of `pattern` (`mayMatch`, a test of characters every
/// match needs); a valid UTF-8 text that cannot is kept as it is, which is what the pattern gives it
/// (the matcher's round trip through UTF-16 changes only invalid bytes).
template <typename MayMatch>
std::string replaceWhere(std::string text, MayMatch&& mayMatch, std::string_view pattern,
                         std::string_view with) {
    if (!mayMatch(std::string_view(text)) && Text::isValidUTF8(text))
        return text;
    return replace(text, pattern, with);
}

auto holdsAnyOf(std::string_view characters) {
    // The lambda keeps only a view of `characters`. The callers here pass string literals, which
    // outlive it; a temporary string would not.
    return [characters](std::string_view text) {
        return text.find_first_of(characters) != std::string_view::npos;
    };
}

auto holds(std::string_view part) {
    return [part](std::string_view text) { return text.find(part) != std::string_view::npos; };
}

/// Whether the text has 16 characters of [0-9a-f] in a row.
bool holdsLongHexRun(std::string_view text) {
    std::size_t run = 0;
    for (char c : text) {
        // Any other character restarts the count, uppercase A to F included, as in longHexPattern.
        // Word boundaries are left to the pattern, so a hit here means only that a match is
        // possible.
        run = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ? run + 1 : 0;
        if (run >= 16)
            return true;
    }
    return false;
}

const platform::text::Pattern& logLinePattern() {
    // Anchored at the start, so a line that opens with a date, a clock time, a log level or a
    // shell prompt counts as pasted output, while one that merely mentions `panic:` further on
    // does not.
    static const platform::text::Pattern pattern(
        R"re(^\s*(\d{4}[-/]\d{2}[-/]\d{2}|\d{1,2}:\d{2}:\d{2}|\[\d|\[?(INFO|WARN|WARNING|ERROR|DEBUG|TRACE)\]?[\s:]|Traceback|at\s+\S+\s*\(|\$\s|#!/|npm (ERR|WARN)|\+\+\s|[-+]{3}\s|@@\s|diff --git|Exception in|panic:|FATAL))re");
    return pattern;
}

// ---- Tables ----------------------------------------------------------------------------------------

const std::vector<std::string_view>& rejectedPrefixes() {
    // Compared with lowercased text, so new entries must be lowercase. A hit rejects the whole
    // text instead of cutting the prefix off.
    static const std::vector<std::string_view> prefixes{"this session is being continued",
                                                        "caveat:",
                                                        "[request interrupted",
                                                        "base directory for this skill",
                                                        "<system-reminder",
                                                        "<local-command",
                                                        "<bash-",
                                                        "api error",
                                                        "this conversation is being continued",
                                                        "continue from where you left off",
                                                        "<user-prompt-submit-hook",
                                                        "sessionstart:",
                                                        "stop hook",
                                                        "<task-notification",
                                                        "<ide_",
                                                        "no response requested"};
    return prefixes;
}

const std::vector<std::string_view>& politePrefixes() {
    // Also compared in lowercase. The first hit wins, and the longer `请你帮我` stands before `请你`.
    // The English entries end in a space, so `lets ` leaves `letsencrypt` alone.
    static const std::vector<std::string_view> prefixes{
        "请你帮我",   "请帮我",         "麻烦你",         "麻烦帮我", "帮我",    "请你",
        "能不能帮我", "可以帮我",       "我想让你",       "我想要",   "please ", "can you ",
        "could you ", "i want you to ", "i need you to ", "help me ", "let's ",  "lets "};
    return prefixes;
}

const std::set<std::string, std::less<>>& danglingWords() {
    // trimDangling looks these up for the last word after a space, so a title that is just `the`
    // keeps it.
    static const std::set<std::string, std::less<>> words{"and",  "or", "the", "a",   "an",   "to",
                                                          "of",   "in", "on",  "for", "with", "that",
                                                          "then", "is", "are", "by",  "at"};
    return words;
}

bool isDanglingCharacter(std::string_view c) {
    static const std::set<std::string, std::less<>> chars = [] {
        std::set<std::string, std::less<>> out;
        for (char32_t cp : Text::codePoints("的和与及并而且或,，、:：-"))
            out.insert(Text::utf8(cp));
        return out;
    }();
    return chars.count(c) != 0;
}

bool isSentenceEnder(std::string_view c) {
    static const std::set<std::string, std::less<>> chars{"。", "！", "？", "!", "?", "；", ";"};
    return chars.count(c) != 0;
}

bool isEdgePunctuation(char32_t c) {
    static const std::u32string chars = U" ，。,.;；:：!！?？-—·•>#*\"'“”‘’";
    return chars.find(c) != std::u32string::npos;
}

const std::vector<std::pair<std::string_view, std::string_view>>& bracketPairs() {
    static const std::vector<std::pair<std::string_view, std::string_view>> pairs{
        {"(", ")"}, {"（", "）"}, {"[", "]"}, {"【", "】"}, {"「", "」"}};
    return pairs;
}

const std::set<std::string, std::less<>>& placeholders() {
    static const std::set<std::string, std::less<>> titles{"新会话", "终端会话", "new session", "untitled",
                                                           "会话"};
    return titles;
}

// ---- Character helpers -------------------------------------------------------------------------------

bool isLetterOrNumber(std::string_view character) {
    // Only the first code point is judged, so a letter followed by combining marks still counts as
    // a letter.
    char32_t c = Text::firstCodePoint(character);
    return Text::isAlphabetic(c) || Text::isNumeric(c);
}

bool hasLetterOrNumber(std::string_view text) {
    for (const auto& c : Text::characters(text))
        if (isLetterOrNumber(c))
            return true;
    return false;
}

std::string join(const Characters& chars, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < chars.size(); ++i)
        out += chars[i];
    return out;
}

std::vector<std::string> nonEmptyLines(std::string_view text) {
    return Text::split(text, Text::isLineBreak);
}

std::string trimSpaces(std::string_view text) {
    return Text::trim(text, Text::isSpaceOrTab);
}
std::string trimAll(std::string_view text) {
    return Text::trim(text, Text::isSpaceOrNewline);
}

bool isAsciiAlphanumeric(std::string_view c) {
    // The size test keeps multi-byte characters out, so a cut between two Chinese characters is
    // not taken for a cut inside a word.
    return c.size() == 1 &&
           ((c[0] >= 'a' && c[0] <= 'z') || (c[0] >= 'A' && c[0] <= 'Z') || (c[0] >= '0' && c[0] <= '9'));
}

double widthOf(std::string_view character) {
    // Code points from U+2E80 up, where the CJK blocks begin, count as one unit and the rest as
    // 0.625. Eight Latin letters therefore take the room of five Chinese characters.
    return Text::firstCodePoint(character) >= 0x2E80 ? 1.0 : 0.625;
}

// ---- Steps -------------------------------------------------------------------------------------------

std::string replacingPaths(std::string_view text) {
    auto compiled = cachedPattern(pathPattern);
    if (!compiled)
        return std::string(text);
    std::string out;
    std::size_t cursor = 0;
    // Copies the text between matches and leaves only the last segment of each path, so `see
    // src/ui/main.cpp now` becomes `see main.cpp now`.
    for (const auto& match : compiled->allMatches(text)) {
        out.append(text.substr(cursor, match.start - cursor));
        cursor = match.end;
        const std::string& m = match.text;
        // A deeper path at the start, such as `/usr/bin`, fails the second test and is shortened
        // to `bin` like the others.
        if (Text::startsWith(m, "/") && m.find('/', 1) == std::string::npos && match.utf16Start == 0) {
            out += m; // a leading single segment is a slash command, handled later
            continue;
        }
        // A match that holds a backslash is split on backslashes alone, so `C:\src\main.cpp` gives
        // `main.cpp`.
        char separator = m.find('\\') != std::string::npos ? '\\' : '/';
        auto pieces = Text::split(
            m, separator == '\\' ? +[](char32_t c) { return c == U'\\'; }
                                 : +[](char32_t c) { return c == U'/'; });
        if (!pieces.empty() && pieces.back() != "~")
            out += pieces.back();
    }
    out.append(text.substr(cursor));
    return out;
}

// `/review the parser` becomes `the parser`, and a command without arguments becomes empty. The
// first word counts as a command when only letters, numbers, `-`, `_` or `:` follow the slash; for
// one such as `/a.b` the text comes back as it was, untrimmed.
std::string dropLeadingSlashCommand(const std::string& text) {
    std::string t = trimAll(text);
    if (!Text::startsWith(t, "/"))
        return text;
    std::u32string cps = Text::codePoints(t);
    auto space = std::find_if(cps.begin(), cps.end(), [](char32_t c) { return Text::isWhiteSpace(c); });
    std::u32string word(cps.begin(), space);
    bool commandLike = true;
    for (const auto& c : Text::characters(Text::utf8(std::u32string_view(word).substr(1))))
        if (!(isLetterOrNumber(c) || c == "-" || c == "_" || c == ":"))
            commandLike = false;
    if (!commandLike)
        return text;
    if (space == cps.end())
        return {};
    return Text::utf8(std::u32string(space + 1, cps.end()));
}

// Prefers the first line that has a letter or number and is not a heading, then the first heading,
// then the whole text. That choice is cut at its first sentence end, where a full stop counts only
// before a space: `Fix v1.2 now. Then test` gives `Fix v1.2 now`.
std::string firstSentence(const std::string& text) {
    std::optional<std::string> chosen;
    std::optional<std::string> heading;
    for (const auto& raw : nonEmptyLines(text)) {
        std::string line = trimSpaces(raw);
        if (!hasLetterOrNumber(line))
            continue;
        if (Text::startsWith(line, "#")) {
            if (!heading)
                heading = line;
            continue;
        }
        chosen = line;
        break;
    }
    if (!chosen)
        chosen = heading ? *heading : text;
    Characters chars = Text::characters(*chosen);
    std::string collected;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (isSentenceEnder(chars[i]) || (chars[i] == "." && i + 1 < chars.size() && chars[i + 1] == " "))
            break;
        collected += chars[i];
    }
    // A line that opens with a sentence end, such as `?! why`, collects nothing readable and is
    // kept whole.
    return hasLetterOrNumber(collected) ? collected : *chosen;
}

// Peels off one prefix per pass until none fits: `please help me fix login` loses `please `, then
// `help me `, and ends as `fix login`.
std::string stripPoliteness(const std::string& input) {
    std::string text = trimSpaces(input);
    for (;;) {
        std::string lower = Text::lowercased(text);
        std::size_t count = Text::characterCount(text);
        std::optional<std::size_t> drop;
        for (auto prefix : politePrefixes()) {
            std::size_t length = Text::characterCount(prefix);
            // At least two characters must remain after the prefix, so a text that is little more
            // than a polite phrase keeps it. The text shrinks on every further pass, which ends
            // the loop.
            if (Text::startsWith(lower, prefix) && length + 1 < count) {
                drop = length;
                break;
            }
        }
        if (!drop)
            return text;
        // The prefix was found in the lowercase copy but is cut from the original by character
        // count, so the rest keeps its capitals.
        Characters chars = Text::characters(text);
        text = trimSpaces(join(chars, *drop, chars.size()));
    }
}

// Compares the counts of each pair, not their nesting, and removes the whole side that occurs more
// often: `fix (login` becomes `fix login`, while `fix (login)` stays.
std::string dropUnbalancedBrackets(const std::string& input) {
    Characters chars = Text::characters(input);
    for (const auto& [open, close] : bracketPairs()) {
        auto opens = std::count(chars.begin(), chars.end(), open);
        auto closes = std::count(chars.begin(), chars.end(), close);
        if (opens > closes)
            std::erase(chars, std::string(open));
        else if (closes > opens)
            std::erase(chars, std::string(close));
    }
    return trimSpaces(join(chars, 0, chars.size()));
}

// Removes trailing filler words first and connecting characters after them: `notes for the` loses
// `the`, then `for`, and ends as `notes`.
std::string trimDangling(const std::string& input) {
    std::string text = trimSpaces(input);
    for (auto space = text.rfind(' '); space != std::string::npos; space = text.rfind(' ')) {
        if (danglingWords().count(Text::lowercased(std::string_view(text).substr(space + 1))) == 0)
            break;
        text = trimSpaces(std::string_view(text).substr(0, space));
    }
    Characters chars = Text::characters(text);
    while (!chars.empty() && isDanglingCharacter(chars.back()))
        chars.pop_back();
    return join(chars, 0, chars.size());
}

bool hasPreviewContent(std::string_view text) {
    if (hasLetterOrNumber(text))
        return true;
    // A reply of one emoji is worth showing although it has no letter or number. Two emoji, or a
    // lone punctuation mark, do not pass.
    Characters chars = Text::characters(trimAll(text));
    if (chars.size() != 1)
        return false;
    for (char32_t c : Text::codePoints(chars.front()))
        if (Text::isEmojiPresentation(c))
            return true;
    return false;
}

std::string trimEdgePunctuation(std::string_view text) {
    return Text::trim(text, isEdgePunctuation);
}

// Takes the label with either the full-width or the ASCII colon. A title with nothing after the
// label counts as absent.
std::optional<std::string> stripTerminalPrefix(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    std::string t = trimAll(*text);
    for (std::string_view prefix : {"终端：", "终端:"})
        if (Text::startsWith(t, prefix))
            t = trimAll(std::string_view(t).substr(prefix.size()));
    if (t.empty())
        return std::nullopt;
    return t;
}

std::string clock(const SessionTitleRules::Date& date) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    // Local time of the computer running this code. The result goes into the caller's own struct,
    // so concurrent calls share no buffer; `09:05` and its terminator need six of the eight bytes
    // below.
    localtime_r(&seconds, &local);
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", local.tm_hour, local.tm_min);
    return buffer;
}

} // namespace

std::string SessionTitleRules::collapse(std::string_view text) {
    return Text::collapse(text, Text::isWhiteSpace);
}

// Adds up widths and cuts before the character that passes the budget; a text that fits comes back
// unchanged. With a budget of 5, `abcdefghi` reaches exactly 5.0 at `h`, and `i` passes it, giving
// `abcdefgh` and an ellipsis. The ellipsis itself is not counted in the budget.
std::string SessionTitleRules::truncate(std::string_view text, double widthBudget) {
    Characters chars = Text::characters(text);
    double total = 0;
    std::optional<std::size_t> cut;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        total += widthOf(chars[i]);
        if (total > widthBudget) {
            cut = i;
            break;
        }
    }
    if (!cut)
        return std::string(text);
    Characters head(chars.begin(), chars.begin() + static_cast<std::ptrdiff_t>(*cut));
    // The cut falls inside a Latin word or number, so it moves back to the last space, but only if
    // more than half of the head survives. In a head of 20 characters a space at index 10 is too
    // early, and the word is cut.
    if (!head.empty() && isAsciiAlphanumeric(head.back()) && isAsciiAlphanumeric(chars[*cut])) {
        auto lastSpace = std::find(head.rbegin(), head.rend(), " ");
        if (lastSpace != head.rend()) {
            // The distance to `rend` is one more than the forward index of the space.
            auto offset = static_cast<std::size_t>(head.rend() - lastSpace) - 1;
            if (offset > head.size() / 2)
                head.resize(offset);
        }
    }
    // Trimmed before the ellipsis is added, which would otherwise hide a trailing `the` or comma.
    return trimDangling(join(head, 0, head.size())) + std::string(Text::ellipsis);
}

// Turns raw text into a title, or nullopt when nothing worth showing remains. The order of steps
// matters: whole-text rejections and block markup come first, then inline markup, addresses and
// paths, then the choice of a sentence, and only then the trimming of its opening and edges. Width
// is applied last, so removed text does not use up the budget.
std::optional<std::string> SessionTitleRules::clean(const std::optional<std::string>& input) {
    if (!input)
        return std::nullopt;
    std::string text = trimAll(*input);
    if (text.empty())
        return std::nullopt;
    // Tested before tags are stripped, because some of the prefixes are themselves the start of a
    // tag, such as `<system-reminder`.
    std::string lower = Text::lowercased(text);
    for (auto prefix : rejectedPrefixes())
        if (Text::startsWith(lower, prefix))
            return std::nullopt;

    // A command with arguments is titled by those arguments alone, and the text around them is
    // discarded. Blank arguments do not count; the command tags are then stripped like the others.
    std::optional<std::string> arguments;
    if (auto compiled = holds("<command-args>")(text) ? cachedPattern(commandArgumentsPattern) : std::nullopt)
        if (auto match = compiled->firstMatch(text);
            match && match->groups[0] && !trimAll(*match->groups[0]).empty())
            arguments = *match->groups[0];
    // Each step below is skipped where the text lacks a character every match of its pattern needs.
    text = arguments ? *arguments : replaceWhere(std::move(text), holds("<"), commandTagPattern, " ");

    // Fences go before the inline code step, which would otherwise pair up their backticks.
    text = replaceWhere(std::move(text), holds("```"), codeFencePattern, " ");
    text = replaceWhere(std::move(text), holds("<"), pairedTagPattern, " ");
    text = replaceWhere(std::move(text), holds("<"), loneTagPattern, " ");
    text = trimAll(text);
    if (text.empty())
        return std::nullopt;
    // Checked once tags and fences are gone, so a fenced log above a question does not reject the
    // question. Only the first remaining line is tested.
    auto lines = nonEmptyLines(text);
    if (!lines.empty() && logLinePattern().find(lines.front()))
        return std::nullopt;

    // Links come first, so a label survives as plain text and its target is gone before the
    // address and path steps run.
    text = replaceWhere(std::move(text), holds("]("), linkPattern, "$1");
    text = replaceWhere(std::move(text), holds("["), attachmentPattern, " ");
    text = replaceWhere(std::move(text), holds("`"), inlineCodePattern, "$1");
    text = replaceWhere(std::move(text), holdsAnyOf("*~_"), emphasisPattern, "$2");
    // Addresses go before paths, because the path step would keep the last segment of an address
    // as text.
    text = replaceWhere(std::move(text), holdsAnyOf(".:"), webAddressPattern, " ");
    text = replaceWhere(std::move(text), holds("-"), identifierPattern, " ");
    text = replaceWhere(std::move(text), holdsLongHexRun, longHexPattern, " ");
    if (holdsAnyOf("/\\")(text))
        text = replacingPaths(text);
    text = dropLeadingSlashCommand(text);
    // Only the sign goes, so `@main.cpp` keeps its file name. Erasing a byte is enough, since in
    // UTF-8 `@` cannot be part of a longer sequence.
    std::erase(text, '@');
    // `【` is searched as a whole string, because holdsAnyOf compares single bytes and this bracket
    // has several.
    text = replaceWhere(
        std::move(text), [](std::string_view t) { return holds("[")(t) || holds("【")(t); },
        leadingTagPattern, "");
    text = firstSentence(text);
    // Markers are removed only now, because firstSentence needs the leading `#` to tell a heading
    // from other text.
    text = replaceWhere(std::move(text), holdsAnyOf("#>-*+.)"), listMarkerPattern, "");
    text = replaceWhere(
        std::move(text), [](std::string_view t) { return Text::startsWith(t, "你是"); }, roleOpeningPattern,
        "");
    text = stripPoliteness(text);
    text = collapse(text);
    text = trimEdgePunctuation(text);
    text = dropUnbalancedBrackets(text);

    // A title needs two letters or numbers, and they must make up at least half of its characters,
    // spaces included. `a == b` has 2 of 6 and is rejected; `x = 10` has 3 of 6 and passes.
    Characters chars = Text::characters(text);
    auto meaningful = static_cast<std::size_t>(
        std::count_if(chars.begin(), chars.end(), [](const std::string& c) { return isLetterOrNumber(c); }));
    if (meaningful < 2)
        return std::nullopt;
    if (static_cast<double>(meaningful) / static_cast<double>(std::max<std::size_t>(chars.size(), 1)) < 0.5)
        return std::nullopt;

    text = truncate(text);
    // The cut may have taken a closing bracket away, so the brackets are balanced again on the
    // text without its ellipsis: `fix (login…` becomes `fix login…`.
    if (Text::endsWith(text, Text::ellipsis)) {
        text.resize(text.size() - Text::ellipsis.size());
        text = dropUnbalancedBrackets(text) + std::string(Text::ellipsis);
    }
    return text;
}

// Works from the end of the text: the last line with content, then the last sentence in it. Unlike
// clean, it rejects no openings or log lines.
std::optional<std::string> SessionTitleRules::preview(const std::optional<std::string>& input, double limit) {
    if (!input)
        return std::nullopt;
    std::string text = trimAll(*input);
    if (text.empty())
        return std::nullopt;
    // A fence becomes a line break and not a space, so the prose before and after it stays on
    // separate lines for the search below.
    text = replace(text, codeFencePattern, "\n");
    text = replace(text, pairedTagPattern, " ");
    text = replace(text, linkPattern, "$1");
    text = replace(text, inlineCodePattern, "$1");
    text = replace(text, webAddressPattern, " ");
    text = replace(text, identifierPattern, " ");
    text = replacingPaths(text);
    text = replace(text, emphasisPattern, "$2");

    auto lines = nonEmptyLines(text);
    std::optional<std::string> line;
    // A line with `|` is passed over as a table row, so a table at the end of a reply does not
    // become its preview.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string candidate = trimSpaces(*it);
        if (candidate.find('|') == std::string::npos && hasPreviewContent(candidate)) {
            line = candidate;
            break;
        }
    }
    if (!line)
        return std::nullopt;
    *line = replace(*line, listMarkerPattern, "");

    // Uses the same sentence ends as firstSentence. The marks are dropped, and what follows the
    // last one counts as a sentence too.
    std::vector<std::string> sentences;
    Characters chars = Text::characters(*line);
    std::string current;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (isSentenceEnder(chars[i]) || (chars[i] == "." && i + 1 < chars.size() && chars[i + 1] == " ")) {
            if (auto s = trimSpaces(current); !s.empty())
                sentences.push_back(s);
            current.clear();
            continue;
        }
        current += chars[i];
    }
    if (auto s = trimSpaces(current); !s.empty())
        sentences.push_back(s);

    std::string candidate = *line;
    // `All set. Tests pass! 🎉` splits into `All set`, `Tests pass` and `🎉`, and the emoji alone
    // would say too little.
    bool lastIsLoneEmoji =
        !sentences.empty() && hasPreviewContent(sentences.back()) && !hasLetterOrNumber(sentences.back());
    if (lastIsLoneEmoji && sentences.size() >= 2 && hasLetterOrNumber(sentences[sentences.size() - 2]) &&
        line->rfind(sentences[sentences.size() - 2]) != std::string::npos) {
        // Cutting the line from the last place where the sentence occurs keeps the mark between it
        // and the emoji, giving `Tests pass! 🎉`.
        candidate = line->substr(line->rfind(sentences[sentences.size() - 2]));
    } else {
        // The last sentence with content wins; if there is none, the candidate stays the whole
        // line.
        for (auto it = sentences.rbegin(); it != sentences.rend(); ++it)
            if (hasPreviewContent(*it)) {
                candidate = *it;
                break;
            }
    }
    candidate = dropUnbalancedBrackets(trimEdgePunctuation(collapse(candidate)));
    // The trims above may have removed characters, so the rest is tested once more.
    if (!hasPreviewContent(candidate))
        return std::nullopt;
    return truncate(candidate, limit);
}

std::optional<std::string> SessionTitleRules::folderName(const std::optional<std::string>& path) {
    if (!path)
        return std::nullopt;
    // Outer slashes, spaces and newlines go first, so `/srv/app/` gives `app`. A bare `~` names no
    // folder and gives nullopt.
    std::string trimmedPath =
        Text::trim(*path, [](char32_t c) { return c == U'/' || c == U' ' || c == U'\n'; });
    auto pieces = Text::split(trimmedPath, [](char32_t c) { return c == U'/'; });
    if (pieces.empty() || pieces.back() == "~")
        return std::nullopt;
    return pieces.back();
}

bool SessionTitleRules::isFallbackTitle(std::string_view title) {
    static const platform::text::Pattern pattern{fallbackTitlePattern};
    return pattern.find(trimAll(title));
}

// True for a title that tells nothing about its session: blank, a stock name, the name of the
// folder itself, or a generated form. Both sides are lowercased, so `App` equals the folder `app`.
bool SessionTitleRules::isPlaceholder(std::string_view title, const std::optional<std::string>& folder) {
    std::string t = Text::lowercased(trimAll(title));
    if (t.empty() || placeholders().count(t) != 0)
        return true;
    if (folder && t == Text::lowercased(*folder))
        return true;
    if (Text::endsWith(t, "里的新会话"))
        return true;
    static const platform::text::Pattern pattern{fallbackTitlePattern};
    // The lowercase copy serves here too, since the pattern contains no letters that have case.
    return pattern.find(t);
}

std::string SessionTitleRules::fallbackTitle(const std::optional<std::string>& folder,
                                             const std::optional<Date>& date, std::string_view noPathTitle) {
    // A folder named by a UUID means nothing to a reader, so it is treated like a missing path.
    if (!folder || domain::UUID::fromString(*folder))
        return std::string(noPathTitle);
    if (!date)
        return *folder + " 的会话";
    // fallbackTitlePattern recognises this wording, so the two must change together; otherwise
    // generated titles would pass as real ones.
    return *folder + " 的会话 · " + clock(*date);
}

// The first usable source wins, and the origin returned with it tells the caller which kind it
// was. A custom title is only collapsed, so the user's wording survives even where cleaning would
// reject it.
SessionTitleRules::Resolved SessionTitleRules::resolve(const Input& input, std::string_view noPathTitle) {
    if (input.customTitle && !trimAll(*input.customTitle).empty())
        return {collapse(*input.customTitle), Origin::custom};
    auto folder = folderName(input.path);
    // Cleaning comes before the placeholder test, so `**New session**` is still recognised and the
    // next source gets its turn.
    auto usable = [&](const std::optional<std::string>& candidate) -> std::optional<std::string> {
        auto title = clean(candidate);
        if (title && !isPlaceholder(*title, folder))
            return title;
        return std::nullopt;
    };
    if (auto title = usable(input.aiTitle))
        return {*title, Origin::aiTitle};
    if (auto title = usable(input.summary))
        return {*title, Origin::summary};
    // The terminal label is removed first, because clean has no step for it. The result is
    // reported as a summary.
    if (auto title = usable(stripTerminalPrefix(input.legacyTitle)))
        return {*title, Origin::summary};
    if (auto title = usable(input.firstUserText))
        return {*title, Origin::firstPrompt};
    return {fallbackTitle(folder, input.date, noPathTitle), Origin::fallback};
}

} // namespace zentrova::kit
