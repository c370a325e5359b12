#pragma once
// One transcript line read once into a flat tree of byte ranges, for the converter's quick reading:
// the few fields its rules look at are found without building a document, and the parts a record
// copies are written back in the record writer's own form (compact, keys sorted, strings escaped as
// it escapes them) straight from the line's bytes where they already are in that form.
//
// The tree reads a strict subset of what the document parser accepts and refuses everything else
// (a byte-order mark, escaped or repeated keys, lone surrogates, nesting past `depthLimit`, numbers
// the document parser would not take), so the converter falls back to its document reading for
// such a line and the two never disagree.

#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

class TranscriptLineTree {
public:
    enum class Kind : std::uint8_t { null, boolean, number, string, array, object };
    using Index = std::uint32_t;
    static constexpr Index none = 0xFFFFFFFFu;
    /// Deeper lines are left to the document reading.
    static constexpr std::size_t depthLimit = 64;

    /// The tree of `line`, or nothing when the line is outside the subset this reads.
    static std::optional<TranscriptLineTree> read(std::string_view line);
    /// Reads `line` into this tree, keeping the room earlier lines made (for a reader of many lines);
    /// false, and an empty tree, when the line is outside the subset. The tree refers to the line's
    /// bytes: the line must outlive its use.
    bool assign(std::string_view line);

    Index root() const { return 0; }
    /// The bytes of the line read.
    std::size_t size() const { return line_.size(); }
    Kind kind(Index node) const { return nodes_[node].kind; }
    bool isString(Index node) const { return node != none && kind(node) == Kind::string; }
    bool isObject(Index node) const { return node != none && kind(node) == Kind::object; }
    bool isArray(Index node) const { return node != none && kind(node) == Kind::array; }
    bool isNull(Index node) const { return node != none && kind(node) == Kind::null; }
    /// A boolean member that is true.
    bool isTrue(Index object, std::string_view key) const;

    /// The member `key` of an object node, or `none`.
    Index member(Index object, std::string_view key) const;
    /// The string member `key`, or `none` when it is missing or of another kind.
    Index stringMember(Index object, std::string_view key) const;
    /// Children of an array or object in the line's order: `first`, then `next` until `none`.
    Index first(Index container) const;
    Index next(Index node) const { return nodes_[node].next; }
    std::size_t count(Index container) const { return nodes_[container].count; }

    /// A string node's text, escapes undone.
    std::string text(Index node) const;
    /// The same text appended to `out`.
    void appendText(Index node, std::string& out) const;
    /// Whether a string node's text is `value`.
    bool textIs(Index node, std::string_view value) const;

    /// The line holds a string longer than `bytes` as written, or an object typed "base64" (or typed
    /// by an escaped text): the record writer would cut or empty something.
    bool mayNeedCut(std::size_t bytes) const { return longestString_ > bytes || base64Object_; }

    /// Appends the node as the record writer writes its value.
    void write(Index node, std::string& out) const;
    /// The value the node stands for, as the document parser would build it.
    platform::Json value(Index node) const;

    /// Appends `value` as a JSON string the way the record writer escapes it (valid UTF-8 assumed).
    static void writeString(std::string_view value, std::string& out);

    // Object members in the record writer's order (keys sorted bytewise).
    struct Member {
        std::string_view key;
        Index node;
    };
    /// The `k`th member in that order, for k below `count(object)`.
    Member sortedMember(Index object, std::size_t k) const;

private:
    struct Node {
        Kind kind = Kind::null;
        /// boolean: its value; string and number: its bytes are already in the writer's form.
        bool flag = false;
        /// string: the bytes hold no escape, so they are the text itself.
        bool plain = false;
        std::uint32_t begin = 0, end = 0;       // the value's bytes (a string's without its quotes)
        std::uint32_t keyBegin = 0, keyEnd = 0; // an object member's key (no escapes)
        Index next = none;
        std::uint32_t count = 0;
        /// object: where its members' sorted order starts in `order_`.
        std::uint32_t orderAt = 0;
    };
    class Reader;

    std::string_view line_;
    std::vector<Node> nodes_;
    std::vector<Index> order_;
    std::vector<Index> stack_; // members of the objects being read
    std::size_t longestString_ = 0;
    bool base64Object_ = false;
};

} // namespace zentrova::app
