// A computer's answers to the history page call: every input goes through the page reader and, for
// each record, the time readers, the transcript envelopes, the content keys and the materializer.
// Only the reader's own failure may leave the reader; the materializer never throws; its rows carry
// "kxh-" ids of their record, number contiguously just under the floor, which moves down by exactly
// the rows made; a content key is 24 lower-case hex digits; a page reads the same from its JSON again.

#include "fuzz/FuzzCheck.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Sync/RelayHistoryCodec.hpp"
#include "kit/Sync/RelayHistoryContentKey.hpp"
#include "kit/Sync/RelayHistoryJSON.hpp"
#include "kit/Sync/RelayHistoryKnownKeys.hpp"
#include "kit/Sync/RelayHistoryMaterializer.hpp"
#include "platform/Json.hpp"

#include <memory>

using namespace zentrova;
using namespace zentrova::kit;

namespace {

bool isContentKey(const std::string& key) {
    if (key.size() != 24)
        return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

platform::Json recordJson(const RelayHistoryRecord& record) {
    platform::Json out{{"id", record.id}, {"kind", record.kind}, {"body", record.body}};
    if (record.at)
        out["at"] = *record.at;
    return out;
}

void records(const RelayHistoryPage& page) {
    static const RelayHistoryMaterializer materializer(
        std::make_shared<DataKeySessionEncryptor>(platform::Bytes(32, 7)));
    RelayHistoryMaterializer::ToolResults results;
    RelayHistoryMaterializer::ContentBudget budget;
    std::int64_t floor = 1'000'000;
    std::size_t taken = 0;
    for (auto record = page.records.rbegin(); record != page.records.rend(); ++record, ++taken) {
        (void)record->timeMilliseconds();
        (void)record->toolUseIds();
        if (record->body.is_object()) {
            for (auto& [id, result] : RelayHistoryMaterializer::toolResults(record->body))
                results[id] = result;
            for (const auto& envelope :
                 RelayHistoryMaterializer::envelopes(record->body, record->id, results)) {
                if (auto key = RelayHistoryContentKey::key(envelope))
                    FUZZ_CHECK(isContentKey(*key));
                const platform::Json wrapped{{"role", "session"}, {"content", envelope}};
                for (const auto& [key, count] :
                     RelayHistoryKnownKeys::keys(&wrapped, std::nullopt, true, std::nullopt).contentCounts)
                    budget[key] += count;
            }
        }
        const std::int64_t before = floor;
        const auto outcome = materializer.materialize(*record, floor, results, budget);
        if (outcome.which != RelayHistoryMaterializer::Outcome::Case::materialized) {
            FUZZ_CHECK(outcome.messages.empty());
            continue;
        }
        FUZZ_CHECK(!outcome.messages.empty());
        FUZZ_CHECK(floor == before - static_cast<std::int64_t>(outcome.messages.size()));
        for (std::size_t i = 0; i < outcome.messages.size(); ++i) {
            const auto& message = outcome.messages[i];
            FUZZ_CHECK(message.id == RelayHistoryMaterializer::messageId(record->id, i));
            FUZZ_CHECK(message.seq == floor + static_cast<std::int64_t>(i));
            FUZZ_CHECK(message.content.t == "encrypted");
            FUZZ_CHECK(message.createdAt == record->timeMilliseconds());
        }
        // Every second record again as if the relay showed it: only the budget may change.
        if (taken % 2 == 1)
            RelayHistoryMaterializer::consumeContent(*record, results, budget);
        for (const auto& [key, count] : budget)
            FUZZ_CHECK(count >= 0 && isContentKey(key));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = zentrova::fuzz::text(data, size);
    RelayHistoryPage page;
    try {
        page = RelayHistoryCodec::decodePage(input);
    } catch (const RelayHistoryFailure& failure) {
        FUZZ_CHECK(!failure.code.empty());
        return 0;
    }
    // The page written back as an answer reads equal.
    platform::Json again{{"records", platform::Json::array()}, {"hasMore", page.hasMore}};
    for (const auto& record : page.records)
        again["records"].push_back(recordJson(record));
    if (page.beforeCursor)
        again["beforeCursor"] = *page.beforeCursor;
    FUZZ_CHECK(RelayHistoryPage::decode(again) == page);
    records(page);
    // The time readers over the whole input as one JSON text, whatever it holds.
    try {
        const auto value = platform::Json::parse(input);
        (void)RelayHistoryJSON::int64(&value);
        (void)RelayHistoryJSON::transcriptMilliseconds(&value);
    } catch (const std::exception&) {
    }
    return 0;
}
