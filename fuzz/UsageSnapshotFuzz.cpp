// Usage snapshots published by other computers. The first byte picks the form: a sealed snapshot
// (base64 text, opened with a fixed key), or the canonical JSON inside one, whose decoded snapshot
// writes canonical JSON that reads back the same, and whose dates read as the codec writes them.

#include "fuzz/FuzzCheck.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Crypto/BoxKeyPair.hpp"
#include "kit/Usage/UsageSnapshot.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"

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

void canonical(std::string_view text) {
    auto parsed = platform::json::tryParse(text);
    if (!parsed)
        return;
    UsageSnapshot snapshot;
    try {
        snapshot = parsed->get<UsageSnapshot>();
    } catch (const Error&) {
        return;
    }
    const auto written = UsageSnapshotCodec::canonicalJSON(snapshot);
    FUZZ_CHECK(platform::json::parse(written).get<UsageSnapshot>() == snapshot);
    FUZZ_CHECK(UsageSnapshotCodec::canonicalJSON(platform::json::parse(written).get<UsageSnapshot>()) ==
               written);
    if (snapshot.schemaVersion == UsageSnapshot::currentSchemaVersion)
        FUZZ_CHECK(UsageSnapshotCodec::decode(UsageSnapshotCodec::encode(snapshot, keys().publicKey),
                                              keys().secretKey) == snapshot);
}

void date(std::string_view text) {
    auto date = UsageSnapshotCodec::parseDate(text);
    if (!date)
        return;
    const auto written = UsageSnapshotCodec::formatDate(*date);
    FUZZ_CHECK(UsageSnapshotCodec::parseDate(written) == date);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const auto in = fuzz::text(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        try {
            UsageSnapshotCodec::decode(in, keys().secretKey);
        } catch (const Error&) {
        }
        break;
    case 1:
        canonical(in);
        break;
    default:
        date(in);
        break;
    }
    return 0;
}
