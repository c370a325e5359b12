/*
 * Turns transcript files into the dollar cost of one time window. A scan lists the files, cuts
 * them into lines and adds the token counts of fitting lines per model; pricing is a separate step
 * over those sums. A line first passes a plain text search for the usage key, then a one-pass byte
 * reader, and a JSON document is built only when that reader declines. One read budget and one set
 * of message keys run through the whole scan, so the files are read one after another and share
 * both. Running out of budget gives no result, so a partial sum is not taken for a whole one.
 */
#include "app/Usage/ClaudeBlockTranscriptCost.hpp"

#include "app/Usage/ClaudeLimitHintProbe.hpp"
#include "app/Usage/UsageMoney.hpp"
#include "app/Usage/UsagePriceTable.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"

#include <algorithm>
#include <tuple>

namespace zentrova::app {

namespace json = platform::json;

namespace {

// What `accumulate` reads of one line. Strings are views into the line (or into the parsed document).
struct LineFacts {
    // Empty when the member is missing or not a string. An empty string is kept as a value, and
    // `accumulate` tests for it where it matters.
    std::optional<std::string_view> timestamp;
    std::optional<std::string_view> requestId;
    bool messageIsObject = false;
    std::optional<std::string_view> id;
    std::optional<std::string_view> model;
    bool usageIsObject = false;
    // input, output, cache creation, cache read: missing, non-numeric and negative members count 0
    std::int64_t counts[4] = {0, 0, 0, 0};
};

// The order is shared with `LineFacts::counts` and with the indexes 0 to 3 in `accumulate`;
// changing it here alone would book tokens under the wrong kind.
constexpr const char* countMembers[4] = {"input_tokens", "output_tokens", "cache_creation_input_tokens",
                                         "cache_read_input_tokens"};

// The facts of a parsed document, for lines the quick reader leaves to the full parser.
std::optional<LineFacts> factsOfDocument(const platform::Json& line) {
    // A document that is not an object gives nothing, while an object without a message still
    // gives facts with the flags unset; `accumulate` drops the line in both cases.
    if (!line.is_object())
        return std::nullopt;
    const auto text = [](const platform::Json& object, const char* key) -> std::optional<std::string_view> {
        const auto found = object.find(key);
        if (found == object.end() || !found->is_string())
            return std::nullopt;
        // Taken by reference so that the view points into the document's own string. The document
        // must therefore outlive the facts.
        return std::string_view(found->get_ref<const std::string&>());
    };
    LineFacts facts;
    facts.timestamp = text(line, "timestamp");
    facts.requestId = text(line, "requestId");
    const platform::Json* message = json::tolerantObject(line, "message");
    if (message == nullptr)
        return facts;
    facts.messageIsObject = true;
    facts.id = text(*message, "id");
    facts.model = text(*message, "model");
    const platform::Json* usage = json::tolerantObject(*message, "usage");
    if (usage == nullptr)
        return facts;
    facts.usageIsObject = true;
    for (int i = 0; i < 4; ++i) {
        const auto found = usage->find(countMembers[i]);
        if (found == usage->end() || !found->is_number())
            continue;
        // A number without a truncated value counts 0, and -5 becomes 0 as well, so one odd member
        // cannot lower a model's sum.
        const auto value = json::truncatedNumber(*found).value_or(0);
        facts.counts[i] = value < 0 ? 0 : value;
    }
    return facts;
}

// Reads the facts of a line in one pass over its bytes without building the document. It decides only
// lines it has checked whole against the JSON grammar (strict UTF-8, escapes and surrogate pairs
// included) and whose facts it can take from the raw bytes; any other line (an escape in a member it
// reads or in a key beside them, such a member twice, a number with an exponent or too long to be
// plain, deep nesting, a byte-order mark, malformed text) is left to the full parser, which then
// decides alone. On the lines it decides it thus agrees with the full parser.
class QuickLineReader {
public:
    // Only pointers into the line are kept, so its bytes must stay in place as long as the reader
    // and the facts it returns are in use.
    explicit QuickLineReader(std::string_view line)
        : at_(line.data())
        , end_(line.data() + line.size()) {}

    // Nothing here means undecided, not malformed: the caller then asks the full parser. Position,
    // depth and seen flags are not reset, so a reader serves one line and one call.
    std::optional<LineFacts> read() {
        skipSpace();
        // White space may follow the closing brace; any other trailing byte makes the reader
        // decline.
        if (!objectOf(Level::line) || (skipSpace(), at_ != end_))
            return std::nullopt;
        return facts_;
    }

private:
    // The level says which keys `member` looks for. Objects in other places are read as `other`,
    // so a usage key nested deeper, say inside the message's content, is checked for form but not
    // taken.
    enum class Level { line, message, usage, other };
    // Bounds the recursion through `value`, `array` and `objectOf`. Arrays and objects count
    // together, and the 257th open one makes the reader decline.
    static constexpr int depthLimit = 256;

    void skipSpace() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\r' || *at_ == '\n'))
            ++at_;
    }

    static int hexValue(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool unicodeEscape(unsigned& code) {
        // Expects the position just behind the `u` and moves it only once four hex digits are
        // read. For 00e9 the code goes 0, 0, 14, then 14 * 16 + 9 = 233.
        if (end_ - at_ < 4)
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(at_[i]);
            if (digit < 0)
                return false;
            code = code * 16 + static_cast<unsigned>(digit);
        }
        at_ += 4;
        return true;
    }

    // One well-formed UTF-8 sequence of two to four bytes (no overlong forms, no surrogates, nothing
    // past U+10FFFF).
    bool multiByte() {
        const auto lead = static_cast<unsigned char>(*at_);
        int length = 0;
        // The lead byte narrows the range of the second byte: after E0 it starts at A0, so E0 80
        // 80 is refused as overlong; after ED it ends at 9F, which shuts out surrogates; after F0
        // it starts at 90 and after F4 it ends at 8F. C0 and C1 match no branch, as they could
        // only start overlong forms.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else
            return false;
        // Must come before the reads of the following bytes, which could otherwise run past the
        // end of the line.
        if (end_ - at_ < length)
            return false;
        const auto second = static_cast<unsigned char>(at_[1]);
        if (second < low || second > high)
            return false;
        for (int i = 2; i < length; ++i) {
            const auto next = static_cast<unsigned char>(at_[i]);
            if (next < 0x80 || next > 0xBF)
                return false;
        }
        at_ += length;
        return true;
    }

    // A string at the opening quote; `raw` is its content as written, `escaped` whether it holds an
    // escape (then `raw` is not its value).
    bool string(std::string_view& raw, bool& escaped) {
        // The caller has already seen the opening quote here. `raw` is set only when the closing
        // quote is found.
        ++at_;
        const char* begin = at_;
        escaped = false;
        while (at_ != end_) {
            const auto c = static_cast<unsigned char>(*at_);
            if (c == '"') {
                raw = std::string_view(begin, static_cast<std::size_t>(at_ - begin));
                ++at_;
                return true;
            }
            // JSON allows control characters in strings only as escapes.
            if (c < 0x20)
                return false;
            if (c < 0x80 && c != '\\') {
                ++at_;
                continue;
            }
            if (c >= 0x80) {
                if (!multiByte())
                    return false;
                continue;
            }
            escaped = true;
            if (++at_ == end_)
                return false;
            // The character after the backslash is consumed at once, so an escaped quote does not
            // end the string and an escaped backslash does not start another escape.
            const char kind = *at_++;
            if (kind == 'u') {
                unsigned code = 0;
                if (!unicodeEscape(code) || (code >= 0xDC00 && code <= 0xDFFF))
                    return false;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    unsigned low = 0;
                    if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u')
                        return false;
                    at_ += 2;
                    if (!unicodeEscape(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                }
            } else if (kind != '"' && kind != '\\' && kind != '/' && kind != 'b' && kind != 'f' &&
                       kind != 'n' && kind != 'r' && kind != 't')
                return false;
        }
        return false;
    }

    // A number; `plain` holds its value when it is an integer of at most 18 digits.
    bool number(std::optional<std::int64_t>& plain) {
        const char* begin = at_;
        const bool negative = *at_ == '-';
        if (negative)
            ++at_;
        if (at_ == end_ || *at_ < '0' || *at_ > '9')
            return false;
        // After a leading zero no further digit is taken, so 012 stops behind the 0 and fails when
        // the caller finds 1 where a comma or closing bracket must stand.
        if (*at_ == '0')
            ++at_;
        else
            while (at_ != end_ && *at_ >= '0' && *at_ <= '9')
                ++at_;
        // Counted before any fraction is read and without the sign: -120 gives 4 - 1 = 3 digits.
        const auto digits = at_ - begin - (negative ? 1 : 0);
        bool integral = true;
        if (at_ != end_ && *at_ == '.') {
            integral = false;
            ++at_;
            if (at_ == end_ || *at_ < '0' || *at_ > '9')
                return false;
            while (at_ != end_ && *at_ >= '0' && *at_ <= '9')
                ++at_;
        }
        // An exponent can overflow, which the full parser refuses; so can some 309 digits.
        if (at_ != end_ && (*at_ == 'e' || *at_ == 'E'))
            return false;
        if (at_ - begin > 300)
            return false;
        plain.reset();
        // Eighteen nines are still below the 64-bit limit of about 9.22e18, so the loop cannot
        // overflow. A fraction or a longer integer returns true with `plain` empty: well formed,
        // but without a value to use.
        if (integral && digits <= 18) {
            std::int64_t value = 0;
            for (const char* p = begin + (negative ? 1 : 0); p != at_; ++p)
                value = value * 10 + (*p - '0');
            plain = negative ? -value : value;
        }
        return true;
    }

    // What follows the word is not looked at; in truex the x fails in the caller, which expects a
    // comma, a closing bracket or the end of the line.
    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    // Any value, checked and passed over.
    bool value() {
        if (at_ == end_)
            return false;
        switch (*at_) {
        case '{':
            return objectOf(Level::other);
        case '[':
            return array();
        case '"': {
            std::string_view raw;
            bool escaped = false;
            return string(raw, escaped);
        }
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default: {
            std::optional<std::int64_t> plain;
            return (*at_ == '-' || (*at_ >= '0' && *at_ <= '9')) && number(plain);
        }
        }
    }

    bool array() {
        // Failing paths leave the depth raised, which does no harm because a false travels up
        // through the callers and ends the whole read.
        if (++depth_ > depthLimit)
            return false;
        ++at_;
        skipSpace();
        // The empty array is handled before the loop, because the loop demands a value after each
        // comma and so refuses [1,].
        if (at_ != end_ && *at_ == ']') {
            ++at_;
            --depth_;
            return true;
        }
        while (true) {
            skipSpace();
            if (!value())
                return false;
            skipSpace();
            if (at_ == end_)
                return false;
            if (*at_ == ']') {
                ++at_;
                --depth_;
                return true;
            }
            if (*at_++ != ',')
                return false;
        }
    }

    // A string member this reader takes the value of; false leaves the line to the full parser.
    bool stringMember(std::optional<std::string_view>& into, bool& seen) {
        // The flag is set even when the value is not a string, so "id":null followed by "id":"x"
        // also counts as a repeat and goes to the full parser.
        if (seen)
            return false;
        seen = true;
        // A value of another type is checked and passed over with `into` left empty, the same
        // outcome as in `factsOfDocument`.
        if (*at_ != '"')
            return value();
        bool escaped = false;
        std::string_view raw;
        if (!string(raw, escaped) || escaped)
            return false;
        into = raw;
        return true;
    }

    // `objectOf` calls this with the position on the value's first byte, not at the end. For
    // {"message":{"usage":{"input_tokens":7}}} the calls descend from line to message to usage,
    // where the first count becomes 7. Keys without a role at their level fall through to `value`.
    bool member(Level level, std::string_view key) {
        if (level == Level::line) {
            if (key == "timestamp")
                return stringMember(facts_.timestamp, seen_[0]);
            if (key == "requestId")
                return stringMember(facts_.requestId, seen_[1]);
            if (key == "message") {
                if (seen_[2])
                    return false;
                seen_[2] = true;
                if (*at_ != '{')
                    return value();
                // Set before the object is known to be well formed; if it turns out not to be,
                // `read` returns nothing and the flag is dropped with the other facts.
                facts_.messageIsObject = true;
                return objectOf(Level::message);
            }
        } else if (level == Level::message) {
            if (key == "id")
                return stringMember(facts_.id, seen_[3]);
            if (key == "model")
                return stringMember(facts_.model, seen_[4]);
            if (key == "usage") {
                if (seen_[5])
                    return false;
                seen_[5] = true;
                if (*at_ != '{')
                    return value();
                facts_.usageIsObject = true;
                return objectOf(Level::usage);
            }
        } else if (level == Level::usage) {
            for (int i = 0; i < 4; ++i) {
                if (key != countMembers[i])
                    continue;
                if (seen_[6 + i])
                    return false;
                seen_[6 + i] = true;
                // A string, null or other non-number is passed over and the count stays 0, as it
                // does in the full-parser path.
                if (*at_ != '-' && (*at_ < '0' || *at_ > '9'))
                    return value();
                std::optional<std::int64_t> plain;
                // A well-formed 1.5 also ends here, since it has no plain value; truncating it is
                // left to the full parser's path.
                if (!number(plain) || !plain)
                    return false;
                facts_.counts[i] = *plain < 0 ? 0 : *plain;
                return true;
            }
        }
        return value();
    }

    bool objectOf(Level level) {
        if (at_ == end_ || *at_ != '{' || ++depth_ > depthLimit)
            return false;
        ++at_;
        skipSpace();
        if (at_ != end_ && *at_ == '}') {
            ++at_;
            --depth_;
            return true;
        }
        while (true) {
            skipSpace();
            // Also refuses a trailing comma, as a comma must be followed by another key.
            if (at_ == end_ || *at_ != '"')
                return false;
            std::string_view key;
            bool escaped = false;
            if (!string(key, escaped))
                return false;
            // An escaped key may spell a member this reader looks for.
            if (escaped && level != Level::other)
                return false;
            skipSpace();
            if (at_ == end_ || *at_++ != ':')
                return false;
            skipSpace();
            if (at_ == end_ || !member(level, key))
                return false;
            skipSpace();
            if (at_ == end_)
                return false;
            if (*at_ == '}') {
                ++at_;
                --depth_;
                return true;
            }
            if (*at_++ != ',')
                return false;
        }
    }

    const char* at_;
    const char* end_;
    int depth_ = 0;
    LineFacts facts_;
    // Slots 0 to 2 are the line's members, 3 to 5 the message's, and 6 to 9 the four counts in the
    // order of `countMembers`.
    bool seen_[10] = {};
};

// Sums stop at the largest 64-bit value instead of wrapping. The upper limit is the right one
// because the callers pass no negative numbers.
std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    return __builtin_add_overflow(a, b, &out) ? INT64_MAX : out;
}

// Whether the raw text at `at` spells the key usage, each letter written plainly or as a \u escape,
// up to its closing quote.
bool spellsUsageKey(std::string_view line, std::size_t at) {
    for (const char letter : std::string_view("usage")) {
        if (at < line.size() && line[at] == letter) {
            ++at;
            continue;
        }
        // Six bytes must remain before the escape is read; taking the smaller of size and position
        // keeps the unsigned difference from wrapping.
        if (line.size() - std::min(line.size(), at) < 6 || line[at] != '\\' || line[at + 1] != 'u')
            return false;
        unsigned code = 0;
        for (std::size_t i = at + 2; i < at + 6; ++i) {
            const char c = line[i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return false;
            code = code * 16 + static_cast<unsigned>(digit);
        }
        if (code != static_cast<unsigned char>(letter))
            return false;
        at += 6;
    }
    return at < line.size() && line[at] == '"';
}

// Whether the line may hold the key usage: written plainly, or with escapes, which need a \u escape
// (no other escape gives a letter) within the key's at most 30 bytes. Lines that cannot are passed
// over unparsed; whether the key stands where it counts is the parser's to decide.
bool mayHoldUsageKey(std::string_view line) {
    // This may also match a string value that reads usage. That costs a parse but changes no
    // count, whereas a missed key would lose a message.
    if (line.find("\"usage\"") != std::string_view::npos)
        return true;
    for (std::size_t escape = line.find("\\u"); escape != std::string_view::npos;
         escape = line.find("\\u", escape + 1)) {
        // The key's opening quote lies at most four escaped letters (24 bytes) before the escape.
        for (std::size_t quote = escape - std::min<std::size_t>(escape, 25); quote < escape; ++quote)
            if (line[quote] == '"' && spellsUsageKey(line, quote + 1))
                return true;
    }
    return false;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

// Time window and shape are checked before the message key is recorded, so a line that is skipped
// for either leaves no trace in `seen` and cannot hide a later line with the same ids.
void ClaudeBlockTranscriptCost::accumulate(std::string_view line, Date start, Date end,
                                           std::set<std::string>& seen, ModelCounts& into) {
    // Most lines of a transcript are not usage lines: skip those that cannot hold the key before
    // parsing.
    if (!mayHoldUsageKey(line))
        return;
    // Declared outside the fallback branch because the facts may be views into it; ending its life
    // with that branch would leave them dangling for the rest of the method.
    std::optional<platform::Json> document;
    auto facts = QuickLineReader(line).read();
    if (!facts) {
        document = json::tryParse(line);
        if (!document || !(facts = factsOfDocument(*document)))
            return;
    }
    if (!facts->timestamp)
        return;
    const auto at = kit::UsageSnapshotCodec::parseDate(*facts->timestamp);
    // The window is half open: a message exactly at `end` is left out, so two adjoining windows do
    // not both count it.
    if (!at || *at < start || *at >= end)
        return;
    if (!facts->messageIsObject || !facts->model || facts->model->empty() || !facts->usageIsObject)
        return;
    const auto& id = facts->id;
    const auto& request = facts->requestId;
    // Without both ids there is nothing to recognise a repeat by, so such a message is counted
    // each time it appears.
    if (id && request && !id->empty() && !request->empty()) {
        std::string key;
        key.reserve(id->size() + 1 + request->size());
        key.append(*id).append(1, ':').append(*request);
        // The first line with a key wins; a later one is dropped whole, even when its counts
        // differ.
        if (!seen.insert(std::move(key)).second)
            return;
    }
    // Taken per message because the excess cannot be recovered from the sums: two messages just
    // under the limit add up to more than it, yet neither has long-context tokens.
    const auto past = [](std::int64_t count) {
        return std::max<std::int64_t>(0, count - UsageModelPrice::longContextTokens);
    };
    // This creates the model's entry even when the four counts are 0. The map is then not empty,
    // and `cost` can answer 0 instead of nothing.
    auto& counts = into[std::string(*facts->model)];
    counts.input = add(counts.input, facts->counts[0]);
    counts.output = add(counts.output, facts->counts[1]);
    counts.cacheWrite = add(counts.cacheWrite, facts->counts[2]);
    counts.cacheRead = add(counts.cacheRead, facts->counts[3]);
    counts.longInput = add(counts.longInput, past(facts->counts[0]));
    counts.longOutput = add(counts.longOutput, past(facts->counts[1]));
    counts.longCacheWrite = add(counts.longCacheWrite, past(facts->counts[2]));
    counts.longCacheRead = add(counts.longCacheRead, past(facts->counts[3]));
}

bool ClaudeBlockTranscriptCost::forEachLine(const std::string& path, std::int64_t size,
                                            const UsageFileSystem& fileSystem, std::int64_t& budget,
                                            const std::function<void(std::string_view)>& each) {
    // Reading stops at the given size, so bytes appended to the file after it was listed are not
    // part of the scan.
    std::int64_t offset = 0;
    std::string carry;
    while (offset < size) {
        const std::int64_t chunk = std::min(chunkBytes, size - offset);
        // Tested against the whole next piece before reading. With 2.5 MiB left, a 3 MiB file has
        // two pieces read and then ends with false, as 0.5 MiB does not cover the third.
        if (budget < chunk)
            return false;
        std::optional<std::string> bytes;
        try {
            bytes = fileSystem.readRange(path, offset, chunk);
        } catch (const std::exception&) {
            bytes.reset();
        }
        // An empty read must end the loop, since the offset would no longer advance. What was
        // carried so far is still handed on below.
        if (!bytes || bytes->empty())
            break;
        budget -= static_cast<std::int64_t>(bytes->size());
        offset += static_cast<std::int64_t>(bytes->size());
        // Holds the unfinished line of the previous piece, so lines and multi-byte characters cut
        // at a piece's edge are joined again: pieces "ab\ncd" and "ef\n" give ab and cdef.
        carry += *bytes;
        std::size_t begin = 0;
        for (std::size_t newline = carry.find('\n'); newline != std::string::npos;
             newline = carry.find('\n', begin)) {
            // Empty lines are not handed on. The view points into the carry buffer, which changes
            // after the loop, so `each` must not keep it.
            if (newline > begin)
                each(std::string_view(carry).substr(begin, newline - begin));
            begin = newline + 1;
        }
        // Erased once per piece rather than per line, which avoids moving the remaining bytes
        // again for each line found.
        carry.erase(0, begin);
    }
    // The last line may lack a newline.
    if (!carry.empty())
        each(carry);
    return true;
}

std::optional<ClaudeBlockTranscriptCost::ModelCounts>
ClaudeBlockTranscriptCost::scan(const AdapterEnvironment& env, Date start, Date end, std::int64_t budget) {
    const auto& fileSystem = *env.fileSystem;
    // A folder that cannot be listed counts as empty, so a session without a subagents folder does
    // not end the scan.
    const auto listing = [&](const std::string& path) {
        try {
            return fileSystem.list(path);
        } catch (const std::exception&) {
            return std::vector<UsageFileEntry>{};
        }
    };
    std::vector<UsageFileEntry> transcripts;
    // Compares the modification time with the window's start only: a file last written before it
    // should hold no message inside, while one written after the window's end may still hold some.
    const auto keep = [&](const std::vector<UsageFileEntry>& files) {
        for (const auto& file : files)
            if (!file.isDirectory && endsWith(file.name, ".jsonl") && file.modified >= start)
                transcripts.push_back(file);
    };
    for (const auto& project : listing(ClaudeLimitHintProbe::projectsDirectory(env))) {
        if (!project.isDirectory)
            continue;
        const auto files = listing(project.path);
        keep(files);
        // A session's sub-agents write transcripts of their own under <session>/subagents.
        for (const auto& session : files)
            if (session.isDirectory)
                keep(listing(session.path + "/subagents"));
    }
    ModelCounts counts;
    // Shared by the transcripts of all projects, so a message that stands in two files is counted
    // once.
    std::set<std::string> seen;
    for (const auto& file : transcripts) {
        const bool complete =
            forEachLine(file.path, file.size, fileSystem, budget,
                        [&](std::string_view line) { accumulate(line, start, end, seen, counts); });
        if (!complete)
            return std::nullopt;
    }
    return counts;
}

std::optional<double> ClaudeBlockTranscriptCost::cost(const ModelCounts& counts,
                                                      const UsagePriceTable& prices) {
    // Having no messages is told apart from a cost of 0.
    if (counts.empty())
        return std::nullopt;
    double total = 0;
    for (const auto& [model, c] : counts) {
        // Skipped before the price lookup, so a model that used no tokens cannot void the total by
        // having no price.
        if (c.input == 0 && c.output == 0 && c.cacheWrite == 0 && c.cacheRead == 0)
            continue;
        const UsageModelPrice* price = prices.entry(model);
        if (price == nullptr || !price->standard)
            return std::nullopt;
        const TokenRates& rates = *price->standard;
        // Without long-context rates the four stay empty, and `amount` is called without a long
        // rate.
        const TokenRates higher = price->above200k.value_or(TokenRates{});
        // In each row the second number is a share of the first, not an addition to it, and the
        // rates must belong to the same kind as the counts.
        const std::tuple<std::int64_t, std::int64_t, std::optional<double>, std::optional<double>> kinds[] = {
            {c.input, c.longInput, rates.input, higher.input},
            {c.output, c.longOutput, rates.output, higher.output},
            {c.cacheRead, c.longCacheRead, rates.cacheRead, higher.cacheRead},
            {c.cacheWrite, c.longCacheWrite, rates.cacheWrite, higher.cacheWrite}};
        for (const auto& [n, past, rate, longRate] : kinds) {
            // One part without an amount voids the whole cost, as leaving it out would understate
            // the total.
            const auto part = UsagePriceTable::amount(n, past, rate, longRate);
            if (!part)
                return std::nullopt;
            total += *part;
        }
    }
    // Rounded once at the end, so that rounding errors of the single parts do not add up.
    return UsageMoney::rounded(total);
}

} // namespace zentrova::app
