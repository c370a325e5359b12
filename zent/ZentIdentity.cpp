/*
 * Converts the identity read and write answers between JSON and plain structs. Each decode first
 * insists on an object, then reads its keys one by one; each encode writes the same keys, so an
 * encoded value can be decoded again.
 */
#include "zent/ZentIdentity.hpp"

#include "domain/Zent/ZentWire.hpp"

namespace zentrova::zent {

using platform::Json;
namespace w = domain::zentwire;

ZentIdentityContent ZentIdentityContent::decode(const Json& j) {
    w::requireObject(j, "identity document");
    // The values fill the members by position, in the order the struct declares them; text and
    // hash, or length and limit, could be swapped without a compile error.
    return {w::assistant(j),
            w::requiredEnum(j, "part", zentIdentityPartNames),
            w::requiredString(j, "text"),
            w::requiredString(j, "hash"),
            w::requiredInteger(j, "length"),
            w::requiredInteger(j, "limit"),
            w::optionalInteger(j, "modifiedAt")};
}

Json ZentIdentityContent::encode() const {
    Json j{{w::profileKey, assistant},
           {"part", zentIdentityPartNames.name(part)},
           {"text", text},
           {"hash", hash},
           {"length", length},
           {"limit", limit}};
    // Added after the braces because it may be absent, while the other six keys are written every
    // time.
    w::putOptional(j, "modifiedAt", modifiedAt);
    return j;
}

ZentIdentityWrite ZentIdentityWrite::decode(const Json& j) {
    w::requireObject(j, "identity write");
    return {w::assistant(j),
            w::requiredEnum(j, "part", zentIdentityPartNames),
            w::requiredString(j, "text"),
            w::requiredString(j, "hash"),
            w::requiredInteger(j, "length"),
            w::requiredInteger(j, "limit"),
            w::requiredBool(j, "changed"),
            w::requiredBool(j, "backupCreated")};
}

Json ZentIdentityWrite::encode() const {
    return Json{{w::profileKey, assistant},
                {"part", zentIdentityPartNames.name(part)},
                {"text", text},
                {"hash", hash},
                {"length", length},
                {"limit", limit},
                {"changed", changed},
                {"backupCreated", backupCreated}};
}

} // namespace zentrova::zent
