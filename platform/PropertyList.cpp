/*
 * Converts trees of DefaultsValue to binary property lists and back through libplist. Encoding
 * visits each value's variant to build a node tree and then writes that tree to bytes; decoding
 * checks the header, parses the bytes and copies the node tree recursively into values. A node
 * belongs to its container once added, so only the root of a tree is freed. Small owning pointers
 * release nodes and C strings when an exception cuts either direction short.
 */
#include "platform/PropertyList.hpp"

#include "platform/text/Text.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <plist/plist.h>

namespace zentrova::platform {

namespace {

// plist_t is itself a void pointer, so the owner is a unique_ptr of void and its users cast back.
// Freeing a node frees its whole subtree.
struct NodeDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// For the strings and buffers that libplist's getters allocate and leave to the caller.
struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};
using CText = std::unique_ptr<char, FreeDeleter>;

/// The format keeps texts as UTF-8 or UTF-16 without NUL; anything else would read back altered.
const std::string& requireCarried(const std::string& value) {
    // plist_new_string takes a C string, so a text of "a", NUL, "b" would be stored as just "a";
    // it is refused instead.
    if (value.find('\0') != std::string::npos)
        throw PropertyListError(PropertyListError::Code::unserialisable, "text holds a NUL character");
    if (!text::isValidUTF8(value))
        throw PropertyListError(PropertyListError::Code::unserialisable, "text is not UTF-8");
    return value;
}

// Declared ahead because the two recurse into each other: containers in Encoder call encodeNode,
// which visits with Encoder.
plist_t encodeNode(const DefaultsValue& value);

struct Encoder {
    plist_t operator()(bool v) const { return plist_new_bool(v ? 1 : 0); }
    // The format keeps an integer as its 64-bit pattern; a negative one reads back signed.
    plist_t operator()(std::int64_t v) const { return plist_new_uint(static_cast<std::uint64_t>(v)); }
    plist_t operator()(double v) const { return plist_new_real(v); }
    plist_t operator()(const std::string& v) const { return plist_new_string(requireCarried(v).c_str()); }
    // The length goes along with the pointer, so bytes of zero are kept, unlike in a text.
    plist_t operator()(const DefaultsValue::Data& v) const {
        return plist_new_data(reinterpret_cast<const char*>(v.data()), v.size());
    }
    plist_t operator()(const DefaultsValue::Array& v) const {
        // Owned until the release below: when an item cannot be encoded, the exception leaves the
        // loop and frees the array with the items already appended.
        Node array(plist_new_array());
        for (const auto& item : v)
            plist_array_append_item(static_cast<plist_t>(array.get()), encodeNode(item));
        return static_cast<plist_t>(array.release());
    }
    plist_t operator()(const DefaultsValue::Dictionary& v) const {
        Node dictionary(plist_new_dict());
        for (const auto& [key, item] : v) {
            // Keys are C strings to libplist too, so they meet the same conditions as text values.
            const auto& name = requireCarried(key);
            plist_dict_set_item(static_cast<plist_t>(dictionary.get()), name.c_str(), encodeNode(item));
        }
        return static_cast<plist_t>(dictionary.release());
    }
};

plist_t encodeNode(const DefaultsValue& value) {
    return std::visit(Encoder{}, value.value);
}

[[noreturn]] void malformed(const std::string& detail) {
    throw PropertyListError(PropertyListError::Code::malformed, detail);
}

// Copies a node that the caller still owns. The root has depth 0, so a node at depth 512 is read
// and one at 513 throws, which bounds the recursion.
DefaultsValue decodeNode(plist_t node, int depth) {
    if (depth > 512)
        malformed("nested too deeply");
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return DefaultsValue(v != 0);
    }
    case PLIST_UINT: {
        std::uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // Undoes the encoder's cast: -1 was stored as 18446744073709551615 and becomes -1 again. A
        // stored number above the signed range likewise reads as negative.
        return DefaultsValue(static_cast<std::int64_t>(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return DefaultsValue(v);
    }
    case PLIST_STRING: {
        char* raw = nullptr;
        plist_get_string_val(node, &raw);
        // Takes ownership before the std::string is built, so the buffer is freed even if that
        // copy throws.
        CText text(raw);
        return DefaultsValue(std::string(text ? text.get() : ""));
    }
    case PLIST_DATA: {
        char* raw = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &raw, &length);
        CText bytes(raw);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.get());
        // A null buffer gives empty data, whatever the length says.
        return DefaultsValue(begin ? DefaultsValue::Data(begin, begin + length) : DefaultsValue::Data{});
    }
    case PLIST_ARRAY: {
        DefaultsValue::Array array;
        const auto size = plist_array_get_size(node);
        array.reserve(size);
        for (std::uint32_t i = 0; i < size; ++i)
            array.push_back(decodeNode(plist_array_get_item(node, i), depth + 1));
        return DefaultsValue(std::move(array));
    }
    case PLIST_DICT: {
        DefaultsValue::Dictionary dictionary;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        // The iterator is a plain allocation left to the caller; owning it here frees it even when
        // a nested decodeNode throws.
        std::unique_ptr<void, decltype(&std::free)> iteratorOwner(iterator, &std::free);
        for (;;) {
            char* rawKey = nullptr;
            plist_t item = nullptr;
            // The key comes back as a copy to be freed, while the item still belongs to the
            // dictionary. A null item marks the end.
            plist_dict_next_item(node, iterator, &rawKey, &item);
            CText key(rawKey);
            if (!item)
                break;
            // Should a key come up twice, the later item wins.
            dictionary.insert_or_assign(std::string(key ? key.get() : ""), decodeNode(item, depth + 1));
        }
        return DefaultsValue(std::move(dictionary));
    }
    default:
        malformed("a kind the defaults do not hold");
    }
}

} // namespace

PropertyListError::PropertyListError(Code reason, const std::string& detail)
    : Error("property list: " + detail)
    , code(reason) {}

std::string PropertyList::encodeBinary(const DefaultsValue& value) {
    Node root(encodeNode(value));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(static_cast<plist_t>(root.get()), &bytes, &length);
    // The null pointer starts out set here, so an unfilled one shows that writing failed.
    if (!bytes)
        throw PropertyListError(PropertyListError::Code::unserialisable, "the writer produced nothing");
    // Built with the length because the binary form contains zero bytes; the copy must precede the
    // free.
    std::string result(bytes, length);
    plist_to_bin_free(bytes);
    return result;
}

DefaultsValue PropertyList::decodeBinary(std::string_view bytes) {
    // The size is limited because plist_from_bin takes a 32-bit length: a larger one would be cut
    // by the cast and only part of the bytes parsed.
    if (bytes.size() < 8 || bytes.substr(0, 8) != "bplist00" ||
        bytes.size() > std::numeric_limits<std::uint32_t>::max())
        malformed("not a binary property list");
    plist_t raw = nullptr;
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
    if (!raw)
        malformed("the binary property list does not parse");
    // The decoded value holds copies only, so the tree can be freed on return.
    Node root(raw);
    return decodeNode(raw, 0);
}

} // namespace zentrova::platform
