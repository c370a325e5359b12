/*
 * Writes and reads the document's JSON in one pass, without building a tree for the whole of it.
 * Both directions must agree with the tree code in the codec; where they cannot be sure to, they
 * return nothing and the caller uses the tree. The writer reaches the tree's key order by emitting
 * names already sorted and merging the extras in between. The reader moves one cursor over the
 * text and throws GiveUp at the first thing it does not handle, and small trees are built only for
 * unknown members and escaped strings.
 */
#include "store/Sync/ConvStateDocStream.hpp"

#include "platform/Json.hpp"
#include "platform/JsonWriter.hpp"
#include "platform/text/Text.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <tuple>
#include <utility>

namespace zentrova::store {

namespace {

// ---- Writing ------------------------------------------------------------------------------------

using Writer = platform::json::CompactWriter;

// The result is true in both cases, which lets writeMember return it directly. `first` is shared
// by all members of one object and tells the writer whether a separator is due.
bool writeOptional(Writer& w, std::string_view key, const std::optional<std::int64_t>& value, bool& first) {
    if (!value)
        return true;
    w.knownKey(key, first);
    w.integer(*value);
    return true;
}

// The calls follow the byte order of the names, where capitals come before small letters:
// archiveChangedAtMs, archiveReason, archived. A new flag must go in its sorted place, or the text
// differs from the tree's.
bool writeFlags(Writer& w, const ConversationFlags& f) {
    bool first = true;
    w.put('{');
    w.knownKey("archiveChangedAtMs", first);
    w.integer(f.archiveChangedAtMs);
    if (f.archiveReason) {
        w.knownKey("archiveReason", first);
        // Text the writer refuses abandons the whole document, not just this member.
        if (!w.string(*f.archiveReason))
            return false;
    }
    w.knownKey("archived", first);
    w.boolean(f.archived);
    writeOptional(w, "archivedAtMs", f.archivedAtMs, first);
    w.knownKey("hidden", first);
    w.boolean(f.hidden);
    writeOptional(w, "hiddenAtMs", f.hiddenAtMs, first);
    if (f.originDeviceID) {
        w.knownKey("originDeviceID", first);
        if (!w.string(*f.originDeviceID))
            return false;
    }
    w.knownKey("pinned", first);
    w.boolean(f.pinned);
    writeOptional(w, "pinnedAtMs", f.pinnedAtMs, first);
    w.knownKey("unread", first);
    w.boolean(f.unread);
    w.knownKey("unreadAtMs", first);
    w.integer(f.unreadAtMs);
    w.put('}');
    return true;
}

/// The entry's own members, in the sorted order the tree writes them.
enum class Member { flags, originDeviceID, purgeAfterMs, purgedMs, restoredMs, trashedMs, updatedMs };
// The order matters: writeEntry merges the extras against it. The reader uses the same positions
// for its duplicate check.
constexpr std::array<std::pair<std::string_view, Member>, 7> members{
    {{"flags", Member::flags},
     {"origin_device_id", Member::originDeviceID},
     {"purge_after_ms", Member::purgeAfterMs},
     {"purged_ms", Member::purgedMs},
     {"restored_ms", Member::restoredMs},
     {"trashed_ms", Member::trashedMs},
     {"updated_ms", Member::updatedMs}}};

bool writeMember(Writer& w, const ConvStateEntry& e, std::string_view name, Member member, bool& first) {
    switch (member) {
    case Member::flags:
        w.knownKey(name, first);
        return writeFlags(w, e.flags);
    case Member::originDeviceID:
        w.knownKey(name, first);
        return w.string(e.originDeviceID);
    case Member::purgeAfterMs:
        return writeOptional(w, name, e.purgeAfterMs, first);
    case Member::purgedMs:
        return writeOptional(w, name, e.purgedMs, first);
    case Member::restoredMs:
        return writeOptional(w, name, e.restoredMs, first);
    case Member::trashedMs:
        return writeOptional(w, name, e.trashedMs, first);
    case Member::updatedMs:
        w.knownKey(name, first);
        w.integer(e.updatedMs);
        return true;
    }
    return false;
}

bool writeExtra(Writer& w, const std::string& name, const JSONValue& value, bool& first) {
    // Depth and key are checked before the value is written. The three levels are the document,
    // its entries object and the entry.
    const platform::Json json = value.encode();
    // The whole document nests three levels above an unknown member.
    if (platform::json::depth(json) + 3 > platform::json::maxDepth || !w.key(name, first))
        return false;
    // An exception while dumping becomes the same refusal as the others. Whatever was already
    // appended is dropped with the output.
    try {
        w.raw(json.dump());
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Merges two sorted sequences, the fixed member names and the extras, into one sorted object. An
// extra named "native_status", for example, comes out after "flags" and before "origin_device_id".
bool writeEntry(Writer& w, const ConvStateEntry& e) {
    bool first = true;
    w.put('{');
    auto extra = e.extra.begin();
    for (const auto& [name, member] : members) {
        for (; extra != e.extra.end() && extra->first < name; ++extra)
            if (!writeExtra(w, extra->first, extra->second, first))
                return false;
        if (extra != e.extra.end() && extra->first == name) {
            // A kept member of the same name replaces the entry's own, as in the tree.
            if (!writeExtra(w, extra->first, extra->second, first))
                return false;
            // Steps past the extra so that it is not written a second time by the loops that
            // follow.
            ++extra;
            continue;
        }
        if (!writeMember(w, e, name, member, first))
            return false;
    }
    // What remains sorts after "updated_ms".
    for (; extra != e.extra.end(); ++extra)
        if (!writeExtra(w, extra->first, extra->second, first))
            return false;
    w.put('}');
    return true;
}

// ---- Reading ------------------------------------------------------------------------------------

/// Gives up by throwing; the caller turns that into nothing.
struct GiveUp {};

// A cursor over the text, with pos_ as the next unread character. The methods consume what they
// accept and throw on the rest, so a reader that has thrown is not used again.
class Reader {
public:
    // Keeps a view only, so the text must outlive the reader.
    explicit Reader(std::string_view text)
        : text_(text) {}

    ConvStateDoc document() {
        ConvStateDoc d;
        bool sawV = false;
        bool sawEntries = false;
        objectMembers([&](std::string_view key) {
            if (key == "v") {
                // Records the member and gives up on a repeated one, leaving the tree to decide
                // what a duplicate means.
                once(sawV);
                d.v = requiredInteger();
            } else if (key == "entries") {
                once(sawEntries);
                objectMembers([&](std::string_view id) {
                    // The writer sorts the ids, so each one normally goes after the last.
                    auto& entries = d.entries;
                    // With the end as hint, adding an id greater than the last one needs no
                    // search, so a sorted document is read without a lookup for each entry.
                    auto it = entries.end();
                    if (entries.empty() || std::prev(it)->first < id) {
                        it = entries.emplace_hint(it, std::piecewise_construct, std::forward_as_tuple(id),
                                                  std::forward_as_tuple());
                    } else {
                        bool inserted = false;
                        // Reached for an id that is out of order or repeated. Out of order is
                        // accepted, repeated gives up.
                        std::tie(it, inserted) = entries.try_emplace(std::string(id));
                        if (!inserted)
                            throw GiveUp{};
                    }
                    entry(it->second);
                });
            } else {
                // Ignored, but it must still be well-formed JSON.
                const std::size_t start = valueStart();
                // The value lies inside one object, so one level of the allowed depth is already
                // used.
                skipValue(platform::json::maxDepth - 1);
                if (!platform::json::tryParse(text_.substr(start, pos_ - start)))
                    throw GiveUp{};
            }
        });
        // Members may come in either order, so their presence can be checked only once the object
        // has ended.
        if (!sawV || !sawEntries)
            throw GiveUp{};
        space();
        // Only white space may follow the document.
        if (pos_ != text_.size())
            throw GiveUp{};
        return d;
    }

private:
    static void once(bool& seen) {
        if (seen)
            throw GiveUp{};
        seen = true;
    }

    /// Reads one entry into `e`, which starts out empty.
    void entry(ConvStateEntry& e) {
        // One slot for each position in `members`.
        std::array<bool, 7> seen{};
        objectMembers([&](std::string_view key) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (members[i].first != key)
                    continue;
                // A second occurrence gives up even if the first was null.
                once(seen[i]);
                switch (members[i].second) {
                case Member::flags:
                    if (!null())
                        flags(e.flags);
                    // Leaves the callback for this key, not just the loop; a key that gets past
                    // the loop is unknown and becomes an extra.
                    return;
                case Member::originDeviceID:
                    // Null and absent both end as the empty string, matching the tree's decoder.
                    e.originDeviceID = null() ? std::string() : string();
                    return;
                case Member::purgeAfterMs:
                    e.purgeAfterMs = optionalInteger();
                    return;
                case Member::purgedMs:
                    e.purgedMs = optionalInteger();
                    return;
                case Member::restoredMs:
                    e.restoredMs = optionalInteger();
                    return;
                case Member::trashedMs:
                    e.trashedMs = optionalInteger();
                    return;
                case Member::updatedMs:
                    e.updatedMs = optionalInteger().value_or(0);
                    return;
                }
            }
            const std::size_t start = valueStart();
            // The document, the entries object and the entry already surround the value, the same
            // three levels the writer counts.
            skipValue(platform::json::maxDepth - 3);
            auto value = platform::json::tryParse(text_.substr(start, pos_ - start));
            // The skipped span is parsed here, so bad JSON shows up now. A repeated extra fails to
            // insert and gives up as well.
            if (!value || !e.extra.emplace(std::string(key), JSONValue::decode(*value)).second)
                throw GiveUp{};
        });
    }

    /// Reads a flags object into `f`, which starts out as the defaults.
    void flags(ConversationFlags& f) {
        // archived, archiveChangedAtMs, pinned, hidden, unread and unreadAtMs are required.
        unsigned required = 0;
        // The slots follow `names`, and so do the case numbers below; the three must change
        // together.
        std::array<bool, 11> seen{};
        static constexpr std::array<std::string_view, 11> names{
            "archived",      "archivedAtMs", "archiveChangedAtMs", "archiveReason", "pinned",
            "pinnedAtMs",    "hidden",       "hiddenAtMs",         "unread",        "unreadAtMs",
            "originDeviceID"};
        objectMembers([&](std::string_view key) {
            std::size_t i = 0;
            while (i < names.size() && names[i] != key)
                ++i;
            // The tree ignores an unknown flag name, so this costs a second parse but not the
            // document.
            if (i == names.size())
                throw GiveUp{};
            once(seen[i]);
            switch (i) {
            case 0:
                // The bit is set after the value has been read. Null does not pass, because
                // boolean() accepts only true and false.
                f.archived = boolean(), required |= 1;
                break;
            case 1:
                f.archivedAtMs = optionalInteger();
                break;
            case 2:
                f.archiveChangedAtMs = requiredInteger(), required |= 2;
                break;
            case 3:
                f.archiveReason = optionalString();
                break;
            case 4:
                f.pinned = boolean(), required |= 4;
                break;
            case 5:
                f.pinnedAtMs = optionalInteger();
                break;
            case 6:
                f.hidden = boolean(), required |= 8;
                break;
            case 7:
                f.hiddenAtMs = optionalInteger();
                break;
            case 8:
                f.unread = boolean(), required |= 16;
                break;
            case 9:
                f.unreadAtMs = requiredInteger(), required |= 32;
                break;
            case 10:
                f.originDeviceID = optionalString();
                break;
            }
        });
        // The six bits 1, 2, 4, 8, 16 and 32 add up to 63, so one missing required member leaves a
        // smaller sum.
        if (required != 63)
            throw GiveUp{};
    }

    // Walks one object and calls `member` with the cursor at the value. The callback must consume
    // exactly that value, since a comma or closing brace is expected next.
    template <typename F>
    void objectMembers(F&& member) {
        space();
        expect('{');
        space();
        // The empty object is handled apart, so after a comma a key is required and {"a":1,} is
        // refused.
        if (peek() == '}') {
            ++pos_;
            return;
        }
        // Holds a key that has escapes. Each nested call has its own, so reading an inner object
        // leaves the outer key intact; the key is valid only during its callback.
        std::string decoded;
        for (;;) {
            space();
            const std::string_view key = stringView(decoded);
            space();
            expect(':');
            space();
            member(key);
            space();
            const char c = next();
            if (c == '}')
                return;
            if (c != ',')
                throw GiveUp{};
        }
    }

    void space() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++pos_;
        }
    }
    std::size_t valueStart() {
        space();
        return pos_;
    }
    // Gives NUL at the end of the text, which matches none of the characters callers look for,
    // whereas next() throws there.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    char next() {
        if (pos_ >= text_.size())
            throw GiveUp{};
        return text_[pos_++];
    }
    void expect(char c) {
        if (next() != c)
            throw GiveUp{};
    }
    bool literal(std::string_view word) {
        // The cursor stays put on a mismatch, so callers can try one word after another. Near the
        // end of the text the piece is shorter than the word and simply differs.
        if (text_.substr(pos_, word.size()) != word)
            return false;
        // What follows the word is not examined here; in "nullx" the x fails when a comma or brace
        // is expected.
        pos_ += word.size();
        return true;
    }
    bool null() {
        // Consumes the word if it is there, so callers must not skip it again.
        space();
        return literal("null");
    }
    bool boolean() {
        space();
        if (literal("true"))
            return true;
        if (literal("false"))
            return false;
        throw GiveUp{};
    }

    /// A plain integer literal that fits 64 bits; anything else (fractions, exponents, larger
    /// numbers) is left to the tree.
    std::int64_t integer() {
        const std::size_t start = pos_;
        if (peek() == '-')
            ++pos_;
        const std::size_t digits = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
            ++pos_;
        // Refuses a sign without digits and leading zeros: "-" and "012" fail, while "0" and "-0"
        // pass.
        if (pos_ == digits || (text_[digits] == '0' && pos_ - digits > 1))
            throw GiveUp{};
        const char after = peek();
        // 1.0 and 1e3 stop here rather than being read as 1 with characters left over.
        if (after == '.' || after == 'e' || after == 'E')
            throw GiveUp{};
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(text_.data() + start, text_.data() + pos_, value);
        // Overflow ends up here: 9223372036854775807 is accepted, one more is out of range.
        if (error != std::errc() || end != text_.data() + pos_)
            throw GiveUp{};
        return value;
    }
    std::optional<std::int64_t> optionalInteger() {
        if (null())
            return std::nullopt;
        return integer();
    }
    std::int64_t requiredInteger() {
        space();
        return integer();
    }
    std::optional<std::string> optionalString() {
        if (null())
            return std::nullopt;
        return string();
    }

    std::string string() {
        std::string decoded;
        const std::string_view text = stringView(decoded);
        // A view that starts at the buffer means the text had escapes, so the buffer can be moved
        // out. Otherwise the characters are copied from the document.
        return text.data() == decoded.data() ? std::move(decoded) : std::string(text);
    }
    /// A text's characters: a view into the document, or into `decoded` when it has escapes.
    std::string_view stringView(std::string& decoded) {
        space();
        expect('"');
        const std::size_t start = pos_;
        // Stays true while the characters are ASCII, so the UTF-8 check below runs only for text
        // that needs it.
        bool plain = true;
        while (pos_ < text_.size()) {
            const unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                const std::string_view out = text_.substr(start, pos_ - start);
                ++pos_;
                if (!plain && !platform::text::isValidUTF8(out))
                    throw GiveUp{};
                // The cursor is past the closing quote, but the view excludes both quotes.
                return out;
            }
            if (c == '\\') {
                // The cursor is still at the backslash, and the decoder scans on from there while
                // taking its span from the start of the text.
                decoded = escapedString(start);
                return decoded;
            }
            // JSON requires control characters to be escaped.
            if (c < 0x20)
                throw GiveUp{};
            if (c >= 0x80)
                plain = false;
            ++pos_;
        }
        throw GiveUp{};
    }
    /// A text with escapes: decoded by the tree's reader from its quoted span.
    std::string escapedString(std::size_t start) {
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '\\') {
                // Skips the character after the backslash, so an escaped quote does not end the
                // text. A backslash at the very end moves the cursor past the end, which stops the
                // loop and gives up.
                ++pos_;
                continue;
            }
            if (c == '"') {
                // Takes the opening quote at start - 1 through the closing one. For "a\n" with its
                // opening quote at 10, start is 11 and the cursor ends at 15, giving 15 - 11 + 1 =
                // 5 characters.
                auto value = platform::json::tryParse(text_.substr(start - 1, pos_ - start + 1));
                if (!value || !value->is_string())
                    throw GiveUp{};
                return value->get<std::string>();
            }
        }
        throw GiveUp{};
    }

    /// Passes over one value without reading it (validated later by whoever keeps it), giving up
    /// when it nests deeper than `limit`.
    void skipValue(std::size_t limit) {
        space();
        std::size_t depth = 0;
        // A lone scalar ends after one round, a container when its depth is back to 0: [1,{"a":2}]
        // goes through 1, 2, 1 and 0. Bracket kinds and comma places are not matched, so [1}
        // passes here and fails in the parse of the span.
        do {
            space();
            const char c = peek();
            if (c == '{' || c == '[') {
                if (++depth > limit)
                    throw GiveUp{};
                ++pos_;
            } else if (c == '}' || c == ']') {
                if (depth == 0)
                    throw GiveUp{};
                --depth;
                ++pos_;
            } else if (c == '"') {
                // Read as a text so that brackets and commas inside it are not counted.
                string();
            } else if (c == ',' || c == ':') {
                if (depth == 0)
                    throw GiveUp{};
                ++pos_;
            } else {
                // A NUL ends a token too: the tree's reader takes it for the end of the input, so a
                // span running past one would be read as a value it cannot be.
                static constexpr std::string_view delimiters(",:]} \t\n\r\0", 9);
                const std::size_t start = pos_;
                // Opening brackets and quotes do not end a token, so a run such as 1[ stays in one
                // piece and is refused when the span is parsed.
                while (pos_ < text_.size() && delimiters.find(text_[pos_]) == std::string_view::npos)
                    ++pos_;
                // An empty token means the text has ended or a NUL was met, which also stops a
                // container that is never closed.
                if (pos_ == start)
                    throw GiveUp{};
            }
        } while (depth > 0);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

std::optional<std::string> ConvStateDocStream::write(const ConvStateDoc& document) {
    std::string out;
    // An estimate to save regrowth; longer documents still fit because the string grows.
    out.reserve(64 + document.entries.size() * 240);
    Writer w(out);
    // "entries" sorts before "v", so it is written first although the tree code sets it second.
    w.raw("{\"entries\":{");
    bool first = true;
    for (const auto& [id, entry] : document.entries) {
        // One refused id or entry discards the text built so far, so the caller gets a complete
        // document or nothing.
        if (!w.key(id, first) || !writeEntry(w, entry))
            return std::nullopt;
    }
    w.raw("},\"v\":");
    w.integer(document.v);
    w.put('}');
    return out;
}

std::optional<ConvStateDoc> ConvStateDocStream::read(std::string_view json) {
    try {
        // The document is returned only when the reader has finished, so a partly read one does
        // not reach the caller.
        return Reader(json).document();
    } catch (const GiveUp&) {
        return std::nullopt;
    } catch (const std::exception&) {
        // Covers exceptions from the calls the reader makes, such as decoding an unknown member;
        // the tree then reports the error, if there is one.
        return std::nullopt;
    }
}

} // namespace zentrova::store
