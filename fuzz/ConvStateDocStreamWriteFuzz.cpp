// The conversation-state document written two ways: by the streaming writer and through a JSON tree.
// The input's bytes choose a document (ids and texts with escapes, non-ASCII and broken UTF-8, times
// at the ends of the range, kept members of every JSON kind, some named like the entry's own, some
// nested past the writer's limit); where the stream writes it, the tree writes the same bytes (the
// stream never writes what the tree refuses).

#include "fuzz/FuzzCheck.hpp"
#include "platform/Json.hpp"
#include "store/Sync/ConvStateDocCodec.hpp"
#include "store/Sync/ConvStateDocStream.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

using namespace zentrova;
using namespace zentrova::store;

namespace {

/// Hands out the input's bytes as choices; zeros once they run out.
class Choices {
public:
    Choices(const std::uint8_t* data, std::size_t size)
        : data_(data)
        , size_(size) {}

    std::uint8_t byte() {
        if (size_ == 0)
            return 0;
        --size_;
        return *data_++;
    }
    bool flag() { return (byte() & 1) != 0; }
    std::uint64_t word() {
        std::uint64_t out = 0;
        for (int i = 0; i < 8; ++i)
            out = out << 8 | byte();
        return out;
    }

    std::int64_t time() {
        switch (byte() % 8) {
        case 0:
            return std::numeric_limits<std::int64_t>::min();
        case 1:
            return std::numeric_limits<std::int64_t>::max();
        case 2:
            return -static_cast<std::int64_t>(byte());
        case 3:
            return static_cast<std::int64_t>(word());
        default:
            return static_cast<std::int64_t>(byte()) << (byte() % 48);
        }
    }
    std::optional<std::int64_t> optionalTime() {
        if (flag())
            return std::nullopt;
        return time();
    }

    std::string text() {
        // Pieces that each reach a different branch of the writers' escaping.
        static constexpr std::array<std::string_view, 16> pieces{"a",
                                                                 "Z",
                                                                 "0",
                                                                 "_",
                                                                 "/",
                                                                 "\"",
                                                                 "\\",
                                                                 "\n",
                                                                 std::string_view("\x00", 1),
                                                                 "\x1f",
                                                                 "\x7f",
                                                                 "\xc3\xa9",
                                                                 "\xe2\x80\xa8",
                                                                 "\xf0\x9f\x98\x80",
                                                                 "\xff",
                                                                 "\xed\xa0\x80"};
        std::string out;
        for (int n = byte() % 10; n > 0; --n)
            out += pieces[byte() % pieces.size()];
        return out;
    }
    /// A member name, often one the entry knows or one that sorts right beside it.
    std::string name() {
        static constexpr std::array<std::string_view, 12> names{
            "flags",         "origin_device_id", "purge_after_ms", "purged_ms",
            "restored_ms",   "trashed_ms",       "updated_ms",     "a",
            "native_status", "purged_mr",        "updated_ms0",    "~"};
        if (flag())
            return std::string(names[byte() % names.size()]);
        return text();
    }

    JSONValue value(int depth) {
        switch (byte() % (depth > 4 ? 6 : 9)) {
        case 0:
            return JSONValue();
        case 1:
            return JSONValue(flag());
        case 2:
            return JSONValue(time());
        case 3: {
            const std::uint64_t bits = word();
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            return JSONValue(d);
        }
        case 4:
            return JSONValue(static_cast<double>(static_cast<std::int8_t>(byte())) / 4);
        case 5:
            return JSONValue(text());
        case 6: {
            JSONValue::Array array;
            for (int n = byte() % 4; n > 0; --n)
                array.push_back(value(depth + 1));
            return JSONValue(std::move(array));
        }
        case 7: {
            JSONValue::Object object;
            for (int n = byte() % 4; n > 0; --n)
                object.emplace(name(), value(depth + 1));
            return JSONValue(std::move(object));
        }
        default: {
            // Arrays nested around the limit of what the document may hold (512 levels in all). A value
            // itself never nests past that limit, so with the containers above it this one stops there;
            // the document around it may still pass it, which both writers must refuse alike.
            JSONValue out;
            const int room = static_cast<int>(zentrova::platform::json::maxDepth) - depth;
            for (int n = std::min(500 + byte() % 16, room); n > 0; --n) {
                JSONValue::Array wrapper;
                wrapper.push_back(std::move(out));
                out = JSONValue(std::move(wrapper));
            }
            return out;
        }
        }
    }

    ConversationFlags flags() {
        ConversationFlags f;
        f.archived = flag();
        f.archivedAtMs = optionalTime();
        f.archiveChangedAtMs = time();
        if (flag())
            f.archiveReason = text();
        f.pinned = flag();
        f.pinnedAtMs = optionalTime();
        f.hidden = flag();
        f.hiddenAtMs = optionalTime();
        f.unread = flag();
        f.unreadAtMs = time();
        if (flag())
            f.originDeviceID = text();
        return f;
    }

    ConvStateEntry entry() {
        ConvStateEntry e;
        if (flag())
            e.flags = flags();
        e.restoredMs = optionalTime();
        e.purgedMs = optionalTime();
        e.trashedMs = optionalTime();
        e.purgeAfterMs = optionalTime();
        e.updatedMs = time();
        e.originDeviceID = text();
        for (int n = byte() % 4; n > 0; --n)
            e.extra.emplace(name(), value(0));
        return e;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Choices choose(data, size);
    ConvStateDoc doc;
    doc.v = choose.flag() ? ConvStateDoc::schemaVersion : choose.time();
    for (int n = choose.byte() % 6; n > 0; --n)
        doc.entries.emplace(choose.name(), choose.entry());

    const std::optional<std::string> streamed = ConvStateDocStream::write(doc);
    std::optional<std::string> tree;
    try {
        tree = ConvStateDocCodec::encodeTreeJSON(doc);
    } catch (const std::exception&) {
        // The tree refuses text that is not UTF-8 (nlohmann's own error) and nesting beyond the limit.
    }
    if (streamed)
        FUZZ_CHECK(tree && *streamed == *tree);
    return 0;
}
