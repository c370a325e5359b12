// Answers of a computer's local tunnel and file reads: every input goes through the share records, the
// reply envelope with its body field, and the ranged-read check. Nothing but the readers' own errors may
// leave them, a record that reads writes back equal, a body never exceeds 1 MiB, and a ranged chunk
// agrees with the range it was asked for.

#include "fuzz/FuzzCheck.hpp"
#include "kit/LocalPreview/FileRangeError.hpp"
#include "kit/LocalPreview/FileRangeReply.hpp"
#include "kit/LocalPreview/LocalListener.hpp"
#include "kit/LocalPreview/LocalShareGrant.hpp"
#include "kit/LocalPreview/LocalTunnelReply.hpp"
#include "kit/Sync/MachineDirectoryEntry.hpp"
#include "platform/Json.hpp"

using namespace zentrova;
using namespace zentrova::kit;

namespace {

template <typename T>
void roundTrips(const platform::Json& json) {
    try {
        T value = T::decode(json);
        FUZZ_CHECK(T::decode(value.encode()) == value);
    } catch (const platform::JsonError&) {
    }
}

void shareValues(const platform::Json& json) {
    try {
        auto share = LocalShare::decode(json);
        const double fraction = share.usedFraction();
        FUZZ_CHECK(fraction >= 0.0 && fraction <= 1.0);
        (void)share.bytesUsed();
    } catch (const platform::JsonError&) {
    }
}

void tunnelReply(platform::ByteView bytes) {
    try {
        auto reply = LocalTunnelReply::decodeReply(bytes);
        auto body = LocalTunnelReply::bodyField(reply);
        FUZZ_CHECK(body.size() <= 1048576);
        try {
            (void)LocalTunnelReply::headerList(LocalTunnelReply::headerRows(reply));
        } catch (const platform::JsonError&) {
        }
        (void)LocalShareGrant::decode(reply);
    } catch (const LocalTunnelError&) {
    } catch (const platform::JsonError&) {
    }
}

void rangeReply(platform::ByteView bytes, std::int64_t offset) {
    try {
        auto chunk = FileRangeReply::decodeChunk(bytes, offset);
        if (chunk.wholeFile) {
            FUZZ_CHECK(chunk.offset == 0 && chunk.eof && !chunk.size);
            return;
        }
        FUZZ_CHECK(chunk.size && chunk.offset == offset);
        const auto count = static_cast<std::int64_t>(chunk.data.size());
        FUZZ_CHECK(count <= FileRangeReply::chunkBytes && count <= *chunk.size - offset);
        FUZZ_CHECK(chunk.eof == (count == *chunk.size - offset));
    } catch (const FileRangeError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::ByteView bytes(data, size);
    tunnelReply(bytes);
    rangeReply(bytes, 0);
    rangeReply(bytes, 262144);
    if (auto parsed = platform::json::tryParse(fuzz::text(data, size))) {
        roundTrips<LocalShare>(*parsed);
        roundTrips<LocalListener>(*parsed);
        roundTrips<LocalShareSnapshot>(*parsed);
        shareValues(*parsed);
        try {
            auto entry = MachineDirectoryEntry::decode(*parsed);
            FUZZ_CHECK(entry.isDirectory() == (entry.type == "directory"));
        } catch (const platform::JsonError&) {
        }
    }
    return 0;
}
