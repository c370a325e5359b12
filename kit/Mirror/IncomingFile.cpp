/*
 * Converts a file record to and from a JSON object, where id, name, size and refs are required on
 * reading and the other two fields may be missing.
 */
#include "kit/Mirror/IncomingFile.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

IncomingFile IncomingFile::decode(const platform::Json& json) {
    namespace json = platform::json;
    json::requireObject(json, "incoming file");
    IncomingFile file;
    file.id = json::requiredString(json, "id");
    file.name = json::requiredString(json, "name");
    file.size = json::requiredInt(json, "size");
    file.mimeType = json::optionalString(json, "mimeType");
    file.refs = json::requiredStrings(json, "refs");
    file.note = json::optionalString(json, "note");
    return file;
}

platform::Json IncomingFile::encode() const {
    platform::Json out = platform::Json::object();
    out["id"] = id;
    out["name"] = name;
    out["size"] = size;
    // An empty optional is written by leaving its key out, not as null.
    if (mimeType)
        out["mimeType"] = *mimeType;
    out["refs"] = refs;
    if (note)
        out["note"] = *note;
    return out;
}

} // namespace zentrova::kit
