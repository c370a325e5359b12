// The account documents other devices store in the relay: the hidden list (sealed, opened with a fixed
// key, or its JSON) and the assistant host document and update. The first byte picks the form. What
// reads writes JSON that reads back the same.

#include "fuzz/FuzzCheck.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Crypto/BoxKeyPair.hpp"
#include "kit/Prefs/HiddenList.hpp"
#include "kit/Prefs/HiddenListCodec.hpp"
#include "kit/Prefs/ZentHostDocument.hpp"
#include "kit/Prefs/ZentHostUpdate.hpp"

#include <array>

using namespace zentrova;
using namespace zentrova::kit;

namespace {

const BoxKeyPair& keys() {
    static const std::array<std::uint8_t, 32> seed{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                                                   7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    static const BoxKeyPair pair = Box::keyPair(seed);
    return pair;
}

template <typename Document>
void roundTrip(std::string_view text) {
    Document read;
    try {
        read = Document::fromJSON(text);
    } catch (const Error&) {
        return;
    }
    FUZZ_CHECK(Document::fromJSON(read.json()) == read);
}

void hiddenList(std::string_view text) {
    HiddenList read;
    try {
        read = HiddenList::fromJSON(text);
    } catch (const Error&) {
        return;
    }
    FUZZ_CHECK(HiddenList::fromJSON(read.json()) == read);
    // The queries hold on whatever the document says.
    const auto merged = read.merged(read);
    FUZZ_CHECK(merged == read);
    for (const auto& rule : read.activeFolders())
        FUZZ_CHECK(read.matchingFolder(rule.machineID, rule.path).has_value() ||
                   HiddenList::normalize(rule.path).empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const auto in = fuzz::text(data + 1, size - 1);
    try {
        switch (data[0] % 4) {
        case 0:
            HiddenListCodec::decode(in, keys().secretKey);
            break;
        case 1:
            hiddenList(in);
            break;
        case 2:
            roundTrip<ZentHostDocument>(in);
            break;
        default:
            roundTrip<ZentHostUpdate>(in);
            break;
        }
    } catch (const Error&) {
    }
    return 0;
}
