/*
 * Turns an incoming file's record into JSON and back. Both directions use the same keys, so a key
 * changed in one must change in the other.
 */
#include "kit/Files/IncomingFile.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

IncomingFile IncomingFile::decode(const platform::Json& json) {
    namespace pj = platform::json;
    pj::requireObject(json, "incoming file");
    IncomingFile file;
    file.id = pj::requiredString(json, "id");
    file.name = pj::requiredString(json, "name");
    file.size = pj::requiredInt(json, "size");
    file.mimeType = pj::optionalString(json, "mimeType");
    file.refs = pj::requiredStrings(json, "refs");
    file.note = pj::optionalString(json, "note");
    return file;
}

platform::Json IncomingFile::encode() const {
    platform::Json out = platform::Json::object();
    out["id"] = id;
    out["name"] = name;
    out["size"] = size;
    // An absent value leaves its key out instead of writing null; note is treated the same way.
    if (mimeType)
        out["mimeType"] = *mimeType;
    out["refs"] = refs;
    if (note)
        out["note"] = *note;
    return out;
}

} // namespace zentrova::kit
