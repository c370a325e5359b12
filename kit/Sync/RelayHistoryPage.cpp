/*
 * Decodes one page of a history answer, reading each member on its own so that a bad one falls
 * back to its default without spoiling the others. An element that is not an object discards the
 * whole record list, while an object without a usable id or kind is skipped alone. Records keep
 * the order of the array.
 */
#include "kit/Sync/RelayHistoryPage.hpp"

#include "kit/Sync/RelayHistoryJSON.hpp"

namespace zentrova::kit {

RelayHistoryPage RelayHistoryPage::decode(const platform::Json& page) {
    RelayHistoryPage out;
    if (!page.is_object())
        return out;
    if (auto records = page.find("records"); records != page.end() && records->is_array()) {
        bool allObjects = true;
        for (const auto& element : *records)
            allObjects = allObjects && element.is_object();
        if (allObjects) {
            for (const auto& element : *records) {
                auto id = element.find("id");
                auto kind = element.find("kind");
                if (id == element.end() || !id->is_string() || kind == element.end() || !kind->is_string())
                    continue;
                RelayHistoryRecord record;
                record.id = id->get<std::string>();
                record.kind = kind->get<std::string>();
                // Without this member the body stays null, which the materializer refuses.
                if (auto body = element.find("body"); body != element.end())
                    record.body = *body;
                auto at = element.find("at");
                // An unreadable time does not cost the record; timeMilliseconds then looks in the
                // body.
                record.at = RelayHistoryJSON::int64(at == element.end() ? nullptr : &*at);
                out.records.push_back(std::move(record));
            }
        }
    }
    if (auto more = page.find("hasMore"); more != page.end() && more->is_boolean())
        out.hasMore = more->get<bool>();
    if (auto cursor = page.find("beforeCursor"); cursor != page.end() && cursor->is_string())
        out.beforeCursor = cursor->get<std::string>();
    return out;
}

} // namespace zentrova::kit
