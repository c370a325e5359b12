// The conversation-state document read two ways: by the streaming reader and through a JSON tree.
// Where the stream reads a document, the tree reads the same one (the stream never accepts what the
// tree refuses); where it gives up, the codec's answer is the tree's. Whatever the tree reads, the
// streaming writer writes exactly what the tree's writer does.

#include "fuzz/FuzzCheck.hpp"
#include "platform/Error.hpp"
#include "platform/Json.hpp"
#include "store/Sync/ConvStateDocCodec.hpp"
#include "store/Sync/ConvStateDocStream.hpp"

#include <optional>
#include <string>

using namespace zentrova;
using namespace zentrova::store;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    const std::optional<ConvStateDoc> streamed = ConvStateDocStream::read(input);
    std::optional<ConvStateDoc> tree;
    try {
        tree = ConvStateDocCodec::decodeDocument(platform::json::parse(input));
    } catch (const Error&) {
    }
    if (streamed) {
        FUZZ_CHECK(tree.has_value());
        FUZZ_CHECK(*streamed == *tree);
    }
    if (!tree)
        return 0;

    const std::optional<std::string> written = ConvStateDocStream::write(*tree);
    std::optional<std::string> treeWritten;
    try {
        treeWritten = ConvStateDocCodec::encodeTreeJSON(*tree);
    } catch (const std::exception&) {
        // The tree refuses text that is not UTF-8 (nlohmann's own error) and nesting beyond the limit.
    }
    if (written)
        FUZZ_CHECK(treeWritten && *written == *treeWritten);
    return 0;
}
