// The account settings document that the user's other devices write. Whatever reads encodes (when it
// fits) and reads back the same.

#include "fuzz/FuzzCheck.hpp"
#include "store/Settings/SettingsKVDoc.hpp"
#include "store/Settings/SettingsKVDocError.hpp"

using namespace zentrova;
using namespace zentrova::store;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const SettingsKVDoc doc = SettingsKVDoc::decode(fuzz::text(data, size));
    std::string written;
    try {
        written = doc.encoded(SettingsKVDoc::maxBytes);
    } catch (const Error&) {
        return 0;
    }
    FUZZ_CHECK(SettingsKVDoc::decode(written) == doc);
    return 0;
}
