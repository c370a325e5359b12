// The settings file's health check: it accepts a file exactly when the JSON reader takes it as an
// object (the reader decides), and the strict grammar never accepts what the reader refuses.

#include "app/Daemon/SettingsFileInspector.hpp"
#include "fuzz/FuzzCheck.hpp"
#include "platform/Json.hpp"
#include "platform/StrictJSON.hpp"

#include <algorithm>

using namespace zentrova;
using namespace zentrova::app;

namespace {

/// How deeply the brackets of `text` nest, outside strings.
std::size_t depthOf(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = fuzz::text(data, size);
    const bool strict = platform::StrictJSON(in).isSingleObject();
    const bool healthy = SettingsFileInspector::isValidObject(in);
    auto read = platform::json::tryParse(in);
    const bool readable = read && read->is_object();
    FUZZ_CHECK(!healthy || readable);
    FUZZ_CHECK(healthy == (strict && readable));
    // The grammar and the reader differ only in how deep they let a document nest (2000 and the
    // reader's own limit, which is far lower).
    FUZZ_CHECK(strict == readable || depthOf(in) > 500);
    return 0;
}
