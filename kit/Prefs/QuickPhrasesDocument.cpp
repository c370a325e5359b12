/*
 * Converts the quick phrases between structs and compact JSON. Reading checks types and required
 * members but not the schema number or the cleanliness of texts and ids, which the caller has to
 * handle.
 */
#include "kit/Prefs/QuickPhrasesDocument.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

std::string QuickPhrasesDocument::json() const {
    platform::OrderedJson list = platform::OrderedJson::array();
    // An empty agent list is still written as an array, because fromJSON requires the member.
    for (const auto& phrase : phrases)
        list.push_back(platform::OrderedJson{
            {"id", phrase.id}, {"text", phrase.text}, {"agentIDs", platform::OrderedJson(phrase.agentIDs)}});
    return json::writeCompact(platform::OrderedJson{{"v", v}, {"phrases", std::move(list)}});
}

QuickPhrasesDocument QuickPhrasesDocument::fromJSON(std::string_view text) {
    const platform::Json document = json::parse(text);
    json::requireObject(document, "quick phrases");
    QuickPhrasesDocument result;
    result.v = json::requiredInt(document, "v");
    const auto& list = json::requiredMember(document, "phrases");
    if (!list.is_array())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "phrases", "not an array");
    // The result is local, so a throw at any phrase leaves the caller without a partly filled
    // list.
    for (const auto& phrase : list)
        result.phrases.push_back(QuickPhrase{.id = json::requiredString(phrase, "id"),
                                             .text = json::requiredString(phrase, "text"),
                                             .agentIDs = json::requiredStrings(phrase, "agentIDs")});
    return result;
}

} // namespace zentrova::kit
