// The sync disk store's documents as they read after opening: the list cache (first byte 0 mod 3),
// the session records (1) and the outbox (2), the rest of the input being the JSON text. A document
// that decodes writes one that decodes to the same value; JsonError and AgentStateDecodeError are
// the only failures.

#include "fuzz/FuzzCheck.hpp"
#include "kit/Models/AgentStateDecodeError.hpp"
#include "kit/Sync/PersistedListCache.hpp"
#include "kit/Sync/PersistedOutboxMessage.hpp"
#include "kit/Sync/PersistedSessionRecords.hpp"
#include "platform/Json.hpp"

using namespace zentrova;
using namespace zentrova::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const auto parsed = platform::json::tryParse(fuzz::text(data + 1, size - 1));
    if (!parsed)
        return 0;
    try {
        switch (data[0] % 3) {
        case 0: {
            const auto cache = PersistedListCache::decode(*parsed);
            const auto text = platform::json::writeCompact(cache.encode());
            FUZZ_CHECK(text.find("null") == std::string::npos ||
                       parsed->dump().find("null") != std::string::npos);
            FUZZ_CHECK(PersistedListCache::decode(platform::json::parse(text)) == cache);
            break;
        }
        case 1: {
            const auto records = PersistedSessionRecords::decode(*parsed);
            FUZZ_CHECK(PersistedSessionRecords::decode(records.encode()) == records);
            break;
        }
        default: {
            const auto outbox = PersistedOutboxDocument::decode(*parsed);
            const auto again = PersistedOutboxDocument::decode(PersistedOutboxDocument::encode(outbox));
            FUZZ_CHECK(again == outbox);
            for (const auto& [session, messages] : outbox)
                for (const auto& message : messages)
                    FUZZ_CHECK(!message.sendGroup().empty() || message.localId.empty() ||
                               message.parentLocalId.has_value());
            break;
        }
        }
    } catch (const platform::JsonError&) {
    } catch (const AgentStateDecodeError&) {
    }
    return 0;
}
