/*
 * Parses one JSON line in a single pass into a flat vector of nodes that hold byte offsets into
 * the line, then answers lookups, decodes text, writes nodes back or builds document values from
 * those offsets. `assign` resets the tree and runs the nested `Reader`, which appends a container
 * before its children, so a first child is the next node and siblings are linked through `next`.
 * For each object the reader also stores its members in key order in `order_`, which `write`,
 * `value` and `sortedMember` follow, while `first` and `member` walk the line's order. Escapes,
 * UTF-8 and numbers are checked during reading, and the later methods rely on that without
 * checking again.
 */
#include "app/Mirror/Transcripts/TranscriptLineTree.hpp"

#include "platform/Json.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace zentrova::app {

namespace {

// The default bounds are those of an ordinary continuation byte; callers narrow them for a second
// byte whose range depends on the lead byte.
bool isContinuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return c >= low && c <= high;
}

/// The length of the well-formed UTF-8 sequence at `at` (RFC 3629: no overlong forms, no surrogates,
/// nothing past U+10FFFF), or 0.
std::size_t utf8Sequence(std::string_view s, std::size_t at) {
    const auto c = static_cast<unsigned char>(s[at]);
    // Past the end this gives 0, which lies outside every continuation range, so a sequence cut
    // off by the end of the text fails without a length check of its own.
    const auto byte = [&](std::size_t i) -> unsigned char {
        return at + i < s.size() ? static_cast<unsigned char>(s[at + i]) : 0;
    };
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF)
        return isContinuation(byte(1)) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // E0 followed by a byte below A0 would encode something under U+0800, and ED followed by
        // A0 or more would encode a surrogate: ED A0 80 would be U+D800.
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = c == 0xED ? 0x9F : 0xBF;
        return isContinuation(byte(1), low, high) && isContinuation(byte(2)) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // F0 90 80 80 is U+10000, the first character that needs four bytes, and F4 8F BF BF is
        // U+10FFFF, the last one allowed.
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        return isContinuation(byte(1), low, high) && isContinuation(byte(2)) && isContinuation(byte(3)) ? 4
                                                                                                        : 0;
    }
    return 0;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// The four hex digits at `at`, or -1.
long hex4(std::string_view s, std::size_t at) {
    if (s.size() < at + 4)
        return -1;
    long value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int d = hexDigit(s[at + i]);
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

// Picks the shortest form for the character. U+20AC takes the three-byte branch and gives E2 82
// AC. Surrogates are not tested here, so the caller must already have joined pairs into one
// character.
void appendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

/// The length of the run at `at` of bytes a string may hold as they are (no quote, backslash, control
/// character or non-ASCII byte), eight at a time.
inline std::size_t plainRun(std::string_view s, std::size_t at) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const auto start = at;
    while (at + 8 <= s.size()) {
        std::uint64_t w = 0;
        // Copying into the word avoids any alignment demand on the text. Byte order does not
        // matter, since the tests ask only whether some byte stops the run, not which one.
        std::memcpy(&w, s.data() + at, 8);
        const auto quote = w ^ (ones * '"');
        const auto slash = w ^ (ones * '\\');
        // Any byte below 0x20, any zero byte of `quote` or `slash`, any byte with its high bit set
        // (the word tests answer whether there is one, exactly; the byte loop below finds it).
        const auto below = (w - ones * 0x20) & ~w & highs;
        // A byte equal to the quote is zero after the XOR, and subtracting one from it sets its
        // high bit. The borrow can also mark a neighbouring 0x01, but only when a real zero byte
        // exists, so the yes-or-no answer holds while the position would not.
        const auto isQuote = (quote - ones) & ~quote & highs;
        const auto isSlash = (slash - ones) & ~slash & highs;
        if ((below | isQuote | isSlash | (w & highs)) != 0)
            break;
        at += 8;
    }
    // Handles both the last bytes, fewer than eight, and the word that stopped the loop above,
    // where it finds the exact stopping byte.
    while (at < s.size()) {
        const auto c = static_cast<unsigned char>(s[at]);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80)
            break;
        ++at;
    }
    return at - start;
}

bool keyLess(std::string_view a, std::string_view b) {
    // std::map<std::string> order: bytes compared as unsigned, a prefix first.
    return a.compare(b) < 0;
}

} // namespace

// A recursive descent parser with `at_` as its cursor. On success each reading method leaves the
// cursor just past what it read; on false the cursor and the tree are left half done, and `assign`
// discards the nodes.
class TranscriptLineTree::Reader {
public:
    Reader(TranscriptLineTree& tree, std::string_view s)
        : tree_(tree)
        , s_(s) {}

    bool document() {
        // Offsets and node indices are kept in 32 bits. Each value takes at least one byte, so
        // this limit also keeps the node indices below `none`.
        if (s_.size() >= 0xFFFFFFF0u)
            return false;
        // The document parser skips a byte-order mark; such a line is left to it.
        if (!s_.empty() && static_cast<unsigned char>(s_[0]) == 0xEF)
            return false;
        skipSpace();
        if (!value(1))
            return false;
        skipSpace();
        // Anything other than white space after the single root value refuses the line.
        return at_ == s_.size();
    }

private:
    void skipSpace() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }

    bool literal(std::string_view word) {
        // `substr` shortens at the end of the line, so a cut-off word such as "tru" compares
        // unequal instead of reading too far.
        if (s_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    // Adding a node may move the whole vector, so a reference from `node` must not be held across
    // a call that adds nodes. The container methods keep the index and look the node up again
    // after their children are read.
    Index add(Kind kind) {
        tree_.nodes_.push_back(Node{kind});
        return static_cast<Index>(tree_.nodes_.size() - 1);
    }
    Node& node(Index i) { return tree_.nodes_[i]; }

    bool value(std::size_t depth) {
        if (at_ >= s_.size())
            return false;
        switch (s_[at_]) {
        case '{':
            return object(depth);
        case '[':
            return array(depth);
        case '"': {
            const auto i = add(Kind::string);
            return string(i);
        }
        case 't':
        case 'f': {
            const auto i = add(Kind::boolean);
            // Must come before `literal`, which moves the cursor off the letter being tested.
            node(i).flag = s_[at_] == 't';
            return literal(node(i).flag ? "true" : "false");
        }
        case 'n':
            add(Kind::null);
            return literal("null");
        default:
            // `number` refuses anything that does not start with a digit or a minus sign, so stray
            // characters end here too.
            return number();
        }
    }

    // Checks the string and records its raw range without decoding it. `plain` means there is no
    // backslash, so the bytes are the text; `canonical` means the writer would produce these same
    // bytes. A string holding `\n` is canonical but not plain: `write` copies it, while `text`
    // must decode it.
    bool string(Index i) {
        ++at_; // the opening quote
        const auto begin = at_;
        bool plain = true;
        bool canonical = true;
        while (true) {
            at_ += plainRun(s_, at_);
            if (at_ >= s_.size())
                return false;
            const auto c = static_cast<unsigned char>(s_[at_]);
            if (c == '"')
                break;
            if (c < 0x20)
                return false;
            if (c == '\\') {
                plain = false;
                if (at_ + 1 >= s_.size())
                    return false;
                const char e = s_[at_ + 1];
                if (e == 'u') {
                    canonical = false;
                    const long unit = hex4(s_, at_ + 2);
                    if (unit < 0)
                        return false;
                    at_ += 6;
                    // A low surrogate is accepted only as the second half of a pair, which the
                    // next block consumes whole.
                    if (unit >= 0xDC00 && unit <= 0xDFFF)
                        return false;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        if (s_.substr(at_, 2) != "\\u")
                            return false;
                        const long low = hex4(s_, at_ + 2);
                        if (low < 0xDC00 || low > 0xDFFF)
                            return false;
                        at_ += 6;
                    }
                    continue;
                }
                // An escaped slash is valid JSON, but the writer emits a bare slash. `strchr` also
                // matches the terminating zero of its list, hence the separate test for a NUL
                // byte.
                if (e == '/')
                    canonical = false;
                else if (std::strchr("\"\\bfnrt", e) == nullptr || e == '\0')
                    return false;
                at_ += 2;
                continue;
            }
            if (c >= 0x80) {
                const auto n = utf8Sequence(s_, at_);
                if (n == 0)
                    return false;
                at_ += n;
                continue;
            }
            ++at_;
        }
        auto& n = node(i);
        n.begin = static_cast<std::uint32_t>(begin);
        n.end = static_cast<std::uint32_t>(at_);
        n.plain = plain;
        n.flag = canonical;
        // Measured on the raw bytes, which are never fewer than the decoded ones, so a string
        // under a byte limit here is under it once decoded too. Keys are not counted.
        tree_.longestString_ = std::max<std::size_t>(tree_.longestString_, at_ - begin);
        ++at_; // the closing quote
        return true;
    }

    bool number() {
        const auto i = add(Kind::number);
        const auto begin = at_;
        const bool negative = at_ < s_.size() && s_[at_] == '-';
        if (negative)
            ++at_;
        const auto digitsFrom = at_;
        const auto digits = [&] {
            const auto from = at_;
            while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9')
                ++at_;
            return at_ - from;
        };
        if (at_ >= s_.size() || s_[at_] < '0' || s_[at_] > '9')
            return false;
        const auto whole = digits();
        // A lone 0 and 0.5 pass, while 012 is refused.
        if (whole > 1 && s_[digitsFrom] == '0')
            return false;
        bool integral = true;
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            integral = false;
            if (digits() == 0)
                return false;
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            integral = false;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-'))
                ++at_;
            if (digits() == 0)
                return false;
        }
        auto& n = node(i);
        n.begin = static_cast<std::uint32_t>(begin);
        n.end = static_cast<std::uint32_t>(at_);
        // Whole numbers of up to 18 digits (19 when positive) fit the parser's integers and are written
        // back as they stand; any other number is read (and later written) by the document parser.
        n.flag = integral && !(negative && s_[digitsFrom] == '0') && whole <= (negative ? 18u : 19u);
        // Numbers such as 1.5, -0 or one with 20 digits are tried now because `write` and `value`
        // later hand the same bytes to `platform::json::parse`.
        if (!n.flag && !platform::json::tryParse(s_.substr(begin, at_ - begin)))
            return false;
        return true;
    }

    // The root is read at depth 1, so 64 nested containers are accepted and the 65th is refused.
    // This also bounds the recursion of `write` and `value`.
    bool array(std::size_t depth) {
        if (depth > depthLimit)
            return false;
        const auto i = add(Kind::array);
        ++at_;
        skipSpace();
        if (at_ < s_.size() && s_[at_] == ']') {
            ++at_;
            return true;
        }
        Index previous = none;
        std::uint32_t count = 0;
        while (true) {
            // `value` adds the child's own node before any of its descendants, so the current size
            // is the index the child will get.
            const auto child = static_cast<Index>(tree_.nodes_.size());
            if (!value(depth + 1))
                return false;
            // Descendants lie between siblings, so the link cannot be replaced by index plus one.
            // In `[[1],2]` the inner array is node 1, its element node 2, and node 1 links to node
            // 3.
            if (previous != none)
                node(previous).next = child;
            previous = child;
            ++count;
            skipSpace();
            if (at_ >= s_.size())
                return false;
            if (s_[at_] == ']') {
                ++at_;
                break;
            }
            if (s_[at_] != ',')
                return false;
            // After a trailing comma, as in `[1,]`, the loop meets `]` where a value must start,
            // and `number` refuses it.
            ++at_;
            skipSpace();
        }
        node(i).count = count;
        return true;
    }

    // Returns offsets rather than storing them, because the member's node does not exist until its
    // value is read. Refusing escapes means key bytes can be compared, sorted and written back as
    // they stand.
    bool key(std::uint32_t& begin, std::uint32_t& end) {
        if (at_ >= s_.size() || s_[at_] != '"')
            return false;
        ++at_;
        begin = static_cast<std::uint32_t>(at_);
        while (true) {
            if (at_ >= s_.size())
                return false;
            const auto c = static_cast<unsigned char>(s_[at_]);
            if (c == '"')
                break;
            // Keys with escapes are left to the document reading.
            if (c < 0x20 || c == '\\')
                return false;
            if (c >= 0x80) {
                const auto n = utf8Sequence(s_, at_);
                if (n == 0)
                    return false;
                at_ += n;
                continue;
            }
            ++at_;
        }
        end = static_cast<std::uint32_t>(at_);
        ++at_;
        return true;
    }

    bool object(std::size_t depth) {
        if (depth > depthLimit)
            return false;
        const auto i = add(Kind::object);
        ++at_;
        skipSpace();
        // This object's members go on the shared stack above what enclosing objects put there.
        const auto mark = stack_.size();
        if (at_ < s_.size() && s_[at_] == '}') {
            ++at_;
        } else {
            Index previous = none;
            while (true) {
                std::uint32_t keyBegin = 0, keyEnd = 0;
                if (!key(keyBegin, keyEnd))
                    return false;
                skipSpace();
                if (at_ >= s_.size() || s_[at_] != ':')
                    return false;
                ++at_;
                skipSpace();
                const auto child = static_cast<Index>(tree_.nodes_.size());
                if (!value(depth + 1))
                    return false;
                // The key is stored on the value's node; there are no separate nodes for keys.
                node(child).keyBegin = keyBegin;
                node(child).keyEnd = keyEnd;
                if (previous != none)
                    node(previous).next = child;
                previous = child;
                // Pushed only after the value is read. By then any nested object has taken its own
                // members off the stack, so the entries above `mark` are exactly this object's
                // direct members.
                stack_.push_back(child);
                skipSpace();
                if (at_ >= s_.size())
                    return false;
                if (s_[at_] == '}') {
                    ++at_;
                    break;
                }
                if (s_[at_] != ',')
                    return false;
                ++at_;
                skipSpace();
            }
        }
        const auto keyOf = [&](Index c) {
            const auto& member = node(c);
            return std::string_view(s_.data() + member.keyBegin, member.keyEnd - member.keyBegin);
        };
        // This iterator stays valid to the end of the method because nothing is pushed on the
        // stack after it is taken.
        const auto begin = stack_.begin() + static_cast<std::ptrdiff_t>(mark);
        const auto less = [&](Index a, Index b) { return keyLess(keyOf(a), keyOf(b)); };
        // Records this system wrote are sorted already.
        if (!std::is_sorted(begin, stack_.end(), less))
            std::sort(begin, stack_.end(), less);
        // Sorting has put equal keys side by side, so comparing neighbours finds every repeat.
        for (auto k = begin; k != stack_.end(); ++k) {
            if (k != begin && keyOf(*(k - 1)) == keyOf(*k))
                return false; // repeated keys are left to the document reading
            const auto& c = node(*k);
            if (keyOf(*k) == "type" && c.kind == Kind::string &&
                (!c.plain || s_.substr(c.begin, c.end - c.begin) == "base64"))
                tree_.base64Object_ = true;
        }
        // Inner objects finish first, so their blocks in `order_` come before the enclosing one's.
        // For `{"b":{"x":1},"a":2}` the nodes are 0 outer, 1 b, 2 x, 3 a; `order_` becomes 2, 3,
        // 1, with the inner object starting at 0 and the outer at 1.
        auto& n = node(i);
        n.count = static_cast<std::uint32_t>(stack_.size() - mark);
        n.orderAt = static_cast<std::uint32_t>(tree_.order_.size());
        tree_.order_.insert(tree_.order_.end(), begin, stack_.end());
        // Drops this object's members and leaves those of the enclosing objects for them to
        // finish.
        stack_.resize(mark);
        return true;
    }

    TranscriptLineTree& tree_;
    std::string_view s_;
    std::size_t at_ = 0;
    // Borrowed from the tree, so its capacity survives from one line to the next.
    std::vector<Index>& stack_ = tree_.stack_;
};

std::optional<TranscriptLineTree> TranscriptLineTree::read(std::string_view line) {
    TranscriptLineTree tree;
    if (!tree.assign(line))
        return std::nullopt;
    return tree;
}

bool TranscriptLineTree::assign(std::string_view line) {
    line_ = line;
    nodes_.clear();
    order_.clear();
    // A line refused midway leaves entries here, so the stack has to be emptied before each
    // reading.
    stack_.clear();
    longestString_ = 0;
    base64Object_ = false;
    Reader reader(*this, line);
    if (reader.document())
        return true;
    // After a refusal even `root()` names no node, so the result must be checked before the tree
    // is queried.
    line_ = {};
    nodes_.clear();
    order_.clear();
    return false;
}

// The empty case needs its own answer: the node after an empty container, if there is one, belongs
// to something else.
TranscriptLineTree::Index TranscriptLineTree::first(Index container) const {
    return nodes_[container].count == 0 ? none : container + 1;
}

// Accepts `none` and nodes of other kinds and answers `none`, so lookups can be chained without
// tests between them. Repeated keys were refused, so the first match is the only one.
TranscriptLineTree::Index TranscriptLineTree::member(Index object, std::string_view key) const {
    if (!isObject(object))
        return none;
    // Objects are small: a scan that compares lengths and first bytes before the keys' bytes.
    for (auto c = first(object); c != none; c = next(c)) {
        const auto& n = nodes_[c];
        // The length test comes first: once it holds and `key` is not empty, both first bytes
        // exist to be compared.
        if (n.keyEnd - n.keyBegin == key.size() && (key.empty() || line_[n.keyBegin] == key[0]) &&
            std::memcmp(line_.data() + n.keyBegin, key.data(), key.size()) == 0)
            return c;
    }
    return none;
}

TranscriptLineTree::Index TranscriptLineTree::stringMember(Index object, std::string_view key) const {
    const auto found = member(object, key);
    return isString(found) ? found : none;
}

bool TranscriptLineTree::isTrue(Index object, std::string_view key) const {
    const auto found = member(object, key);
    return found != none && kind(found) == Kind::boolean && nodes_[found].flag;
}

// The node must be a string; neither its kind nor `none` is checked here.
std::string TranscriptLineTree::text(Index node) const {
    const auto& n = nodes_[node];
    if (n.plain)
        return std::string(line_.data() + n.begin, n.end - n.begin);
    std::string out;
    appendText(node, out);
    return out;
}

void TranscriptLineTree::appendText(Index node, std::string& out) const {
    const auto& n = nodes_[node];
    const auto raw = std::string_view(line_.data() + n.begin, n.end - n.begin);
    if (n.plain) {
        out += raw;
        return;
    }
    out.reserve(out.size() + raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out += raw[i];
            continue;
        }
        // A byte after the backslash is certain to exist, because the reader refuses a string that
        // ends in a lone one.
        const char e = raw[++i];
        switch (e) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            // The reader let only well-formed units and surrogate pairs through.
            char32_t unit = static_cast<char32_t>(hex4(raw, i + 1));
            // Moves from the `u` to the last hex digit; the loop's own step then goes past it.
            i += 4;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const auto low = static_cast<char32_t>(hex4(raw, i + 3));
                // For D83D and DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            }
            appendUtf8(unit, out);
            break;
        }
        default: // '"', '\\' and '/'
            out += e;
        }
    }
}

bool TranscriptLineTree::textIs(Index node, std::string_view value) const {
    const auto& n = nodes_[node];
    if (n.plain)
        return line_.substr(n.begin, n.end - n.begin) == value;
    return text(node) == value;
}

TranscriptLineTree::Member TranscriptLineTree::sortedMember(Index object, std::size_t k) const {
    // `k` is not checked; one past the object's count would land in another object's block or
    // beyond the end.
    const auto c = order_[nodes_[object].orderAt + k];
    return {line_.substr(nodes_[c].keyBegin, nodes_[c].keyEnd - nodes_[c].keyBegin), c};
}

void TranscriptLineTree::writeString(std::string_view value, std::string& out) {
    out += '"';
    // Start of the bytes not yet copied. Unescaped stretches are appended in one piece when an
    // escape or the end is reached.
    std::size_t run = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        i += plainRun(value, i);
        if (i >= value.size())
            break;
        const auto c = static_cast<unsigned char>(value[i]);
        // `plainRun` also stops at non-ASCII bytes, which need no escape; they stay in the pending
        // stretch.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(value.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            static constexpr char digits[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 0xF]};
            out.append(escaped, sizeof escaped);
        }
        }
    }
    out.append(value.data() + run, value.size() - run);
    out += '"';
}

void TranscriptLineTree::write(Index node, std::string& out) const {
    const auto& n = nodes_[node];
    // Containers never set their byte range, so this is empty for them and their branches do not
    // use it.
    const auto raw = line_.substr(n.begin, n.end - n.begin);
    switch (n.kind) {
    case Kind::null:
        out += "null";
        return;
    case Kind::boolean:
        out += n.flag ? "true" : "false";
        return;
    case Kind::number:
        // Whole numbers are copied digit for digit, while others take the document writer's form:
        // 1.50 comes out as 1.5.
        if (n.flag)
            out += raw;
        else
            out += platform::json::parse(raw).dump();
        return;
    case Kind::string:
        if (n.flag) {
            out += '"';
            out += raw;
            out += '"';
        } else {
            writeString(text(node), out);
        }
        return;
    case Kind::array: {
        out += '[';
        for (auto c = first(node); c != none; c = next(c)) {
            // The first child is the node right after the array, so this puts a comma before every
            // element but the first.
            if (c != node + 1)
                out += ',';
            write(c, out);
        }
        out += ']';
        return;
    }
    case Kind::object: {
        out += '{';
        // Going through `order_` gives sorted keys whatever order the line had. The keys need no
        // escaping, since the reader let none with escapes through.
        for (std::uint32_t k = 0; k < n.count; ++k) {
            const auto c = order_[n.orderAt + k];
            if (k > 0)
                out += ',';
            out += '"';
            out += line_.substr(nodes_[c].keyBegin, nodes_[c].keyEnd - nodes_[c].keyBegin);
            out += "\":";
            write(c, out);
        }
        out += '}';
        return;
    }
    }
}

platform::Json TranscriptLineTree::value(Index node) const {
    using platform::Json;
    const auto& n = nodes_[node];
    const auto raw = line_.substr(n.begin, n.end - n.begin);
    switch (n.kind) {
    case Kind::null:
        return Json(nullptr);
    case Kind::boolean:
        return Json(n.flag);
    case Kind::number:
        if (n.flag) {
            // The sign picks signed or unsigned storage. The conversion result is not examined
            // because the reader limited the digits: nineteen nines stay below 2^64, and eighteen
            // with a minus fit a signed 64-bit integer.
            if (raw[0] == '-') {
                std::int64_t v = 0;
                std::from_chars(raw.data(), raw.data() + raw.size(), v);
                return Json(v);
            }
            std::uint64_t v = 0;
            std::from_chars(raw.data(), raw.data() + raw.size(), v);
            return Json(v);
        }
        return platform::json::parse(raw);
    case Kind::string:
        return Json(text(node));
    case Kind::array: {
        Json out = Json::array();
        // Working on the underlying vector lets the room be reserved at once from the count.
        auto& elements = out.get_ref<Json::array_t&>();
        elements.reserve(n.count);
        for (auto c = first(node); c != none; c = next(c))
            elements.push_back(value(c));
        return out;
    }
    case Kind::object: {
        Json out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        for (std::uint32_t k = 0; k < n.count; ++k) {
            const auto c = order_[n.orderAt + k];
            // Members arrive in ascending key order, so the end is the right hint for each
            // insertion and no search is needed. Keys are distinct, so none is dropped.
            members.emplace_hint(
                members.end(),
                std::string(line_.substr(nodes_[c].keyBegin, nodes_[c].keyEnd - nodes_[c].keyBegin)),
                value(c));
        }
        return out;
    }
    }
    // Every kind returns from the switch above; this only gives the function a result on its last
    // path.
    return Json();
}

} // namespace zentrova::app
