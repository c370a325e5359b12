/*
 * Translates the model answers to and from JSON. A list decodes its entries through Entry::decode
 * and encodes them in a loop, in the same order, while the other two answers are flat objects.
 * Nothing is defaulted, so a decoded value has had each of its keys read from the answer.
 */
#include "zent/ZentModel.hpp"

#include "domain/Zent/ZentWire.hpp"

namespace zentrova::zent {

using platform::Json;
namespace w = domain::zentwire;

ZentModelInfo ZentModelInfo::decode(const Json& j) {
    w::requireObject(j, "model");
    return {w::assistant(j), w::requiredString(j, "model"), w::requiredString(j, "provider")};
}

Json ZentModelInfo::encode() const {
    return Json{{w::profileKey, assistant}, {"model", model}, {"provider", provider}};
}

ZentModelList::Entry ZentModelList::Entry::decode(const Json& j) {
    w::requireObject(j, "model entry");
    return {w::requiredString(j, "id")};
}

Json ZentModelList::Entry::encode() const {
    // The double braces make an object with one key, "id", rather than a bare string.
    return Json{{"id", id}};
}

ZentModelList ZentModelList::decode(const Json& j) {
    w::requireObject(j, "model list");
    return {w::assistant(j), w::requiredString(j, "provider"), w::requiredList(j, "models", &Entry::decode),
            w::requiredString(j, "source")};
}

Json ZentModelList::encode() const {
    Json list = Json::array();
    for (const auto& entry : models)
        list.push_back(entry.encode());
    // The list is moved since it is local and not used afterwards.
    return Json{
        {w::profileKey, assistant}, {"provider", provider}, {"models", std::move(list)}, {"source", source}};
}

ZentModelSetResult ZentModelSetResult::decode(const Json& j) {
    w::requireObject(j, "model change");
    // The two counts are neighbours of the same type, as are changed and backupCreated, so keep
    // this order equal to the struct's.
    return {w::assistant(j),
            w::requiredString(j, "model"),
            w::requiredString(j, "provider"),
            w::requiredBool(j, "changed"),
            w::requiredBool(j, "backupCreated"),
            w::requiredString(j, "appliesTo"),
            w::requiredInteger(j, "activeSessionsUpdated"),
            w::requiredInteger(j, "activeSessionsFailed")};
}

Json ZentModelSetResult::encode() const {
    return Json{{w::profileKey, assistant},
                {"model", model},
                {"provider", provider},
                {"changed", changed},
                {"backupCreated", backupCreated},
                {"appliesTo", appliesTo},
                {"activeSessionsUpdated", activeSessionsUpdated},
                {"activeSessionsFailed", activeSessionsFailed}};
}

} // namespace zentrova::zent
