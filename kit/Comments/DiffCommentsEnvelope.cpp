/*
 * Turns the review envelope into JSON and back. DiffCommentsEnvelope::decode reads the header
 * fields and then hands each array element to Item::decode; the first failure throws, so a caller
 * gets a whole envelope or none. The encoders write the same keys that the decoders demand.
 */
#include "kit/Comments/DiffCommentsEnvelope.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

// Checks presence and JSON type only: a side of "left" or a startLine above endLine passes through
// unchanged. The initialisers run in the order written, so with several bad keys the first in this
// order is the one reported.
DiffCommentsEnvelope::Item DiffCommentsEnvelope::Item::decode(const platform::Json& j) {
    json::requireObject(j, "review comment");
    return Item{.id = json::requiredString(j, "id"),
                .path = json::requiredString(j, "path"),
                .side = json::requiredString(j, "side"),
                .startLine = json::requiredInt(j, "startLine"),
                .endLine = json::requiredInt(j, "endLine"),
                .snippet = json::requiredString(j, "snippet"),
                .contentHash = json::requiredString(j, "contentHash"),
                .fileRevision = json::requiredString(j, "fileRevision"),
                .text = json::requiredString(j, "text"),
                .stale = json::requiredBool(j, "stale")};
}

platform::Json DiffCommentsEnvelope::Item::encode() const {
    return platform::Json{{"id", id},
                          {"path", path},
                          {"side", side},
                          {"startLine", startLine},
                          {"endLine", endLine},
                          {"snippet", snippet},
                          {"contentHash", contentHash},
                          {"fileRevision", fileRevision},
                          {"text", text},
                          {"stale", stale}};
}

DiffCommentsEnvelope DiffCommentsEnvelope::decode(const platform::Json& j) {
    json::requireObject(j, "review envelope");
    DiffCommentsEnvelope out{.v = json::requiredInt(j, "v"),
                             .kind = json::requiredString(j, "kind"),
                             .omitted = json::requiredInt(j, "omitted"),
                             .comments = {}};
    const platform::Json& list = json::requiredMember(j, "comments");
    if (!list.is_array())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "comments", "expected an array");
    for (const auto& element : list)
        out.comments.push_back(Item::decode(element));
    return out;
}

platform::Json DiffCommentsEnvelope::encode() const {
    // Made as an array up front, so an envelope without comments encodes "comments" as [], the
    // type decode() requires.
    platform::Json list = platform::Json::array();
    for (const auto& item : comments)
        list.push_back(item.encode());
    return platform::Json{{"v", v}, {"kind", kind}, {"omitted", omitted}, {"comments", std::move(list)}};
}

} // namespace zentrova::kit
