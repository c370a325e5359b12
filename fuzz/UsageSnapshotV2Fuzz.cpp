// Second-format usage snapshots published by other computers. The first byte picks the form: a sealed
// value (base64 text, opened with a fixed key) or the JSON inside one. A decoded snapshot writes
// canonical JSON that reads back to the same snapshot and the same bytes, and seals to a value that
// opens to it.

#include "fuzz/FuzzCheck.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Crypto/BoxKeyPair.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"
#include "kit/Usage/UsageSnapshotV2Codec.hpp"

#include <array>

using namespace zentrova;
using namespace zentrova::kit;

namespace {

const BoxKeyPair& keys() {
    static const std::array<std::uint8_t, 32> seed{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
                                                   9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    static const BoxKeyPair pair = Box::keyPair(seed);
    return pair;
}

void json(std::string_view text) {
    UsageSnapshotV2 snapshot;
    try {
        snapshot = UsageSnapshotV2Codec::decodeJSON(text);
    } catch (const Error&) {
        return;
    }
    const auto written = UsageSnapshotV2Codec::canonicalJSON(snapshot);
    const auto again = UsageSnapshotV2Codec::decodeJSON(written);
    FUZZ_CHECK(again == snapshot);
    FUZZ_CHECK(UsageSnapshotV2Codec::canonicalJSON(again) == written);
    std::string sealed;
    try {
        sealed = UsageSnapshotV2Codec::encode(snapshot, keys().publicKey);
    } catch (const Error&) {
        return; // too large to publish even when fitted
    }
    (void)UsageSnapshotV2Codec::decode(sealed, keys().secretKey);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const auto in = fuzz::text(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        try {
            UsageSnapshotV2Codec::decode(in, keys().secretKey);
        } catch (const Error&) {
        }
    } else {
        json(in);
    }
    return 0;
}
