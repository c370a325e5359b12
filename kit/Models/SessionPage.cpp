/*
 * Turns relay JSON into a page along two paths that share the row-by-row session decoder. Decoding
 * a response body lets errors in the paging fields reach the caller, while decoding a nested value
 * reads those fields tolerantly and falls back to absent or empty.
 */
#include "kit/Models/SessionPage.hpp"

#include "kit/Models/PageMetadata.hpp"
#include "kit/Models/RecordDecoder.hpp"
#include "kit/Models/RecordFields.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using namespace records;

SessionPage SessionPage::decode(std::string_view body, const PeltoAPILogger& logger) {
    const Json document = RecordDecoder::parseDocument(body);
    auto sessions = RecordDecoder::decodeElements<Session>(
        document, "sessions", [&logger](std::size_t position, const std::exception& error) {
            logger.log("PeltoAPI skipped sessions[" + std::to_string(position) + "]: " + error.what());
        });
    PageMetadata meta = PageMetadata::decode(document);
    return SessionPage{.sessions = std::move(sessions),
                       .nextCursor = std::move(meta.nextCursor),
                       .hasNext = meta.hasNext,
                       .absent = meta.absent.value_or(std::vector<std::string>{})};
}

void from_json(const Json& j, SessionPage& v) {
    json::requireObject(j, "session page");
    // Filled apart from `v`, so a throw for a missing "sessions" array leaves the caller's page as
    // it was.
    SessionPage page;
    page.sessions = RecordDecoder::decodeElements<Session>(j, "sessions");
    page.nextCursor = json::tolerantString(j, "nextCursor");
    page.hasNext = json::tolerantBool(j, "hasNext");
    // A malformed list counts as no list, so it does not cost the page its sessions.
    try {
        page.absent = optionalList<std::string>(j, "absent").value_or(std::vector<std::string>{});
    } catch (const std::exception&) {
        page.absent.clear();
    }
    v = std::move(page);
}

} // namespace zentrova::kit
