#pragma once
// A record of the terminal file channel that the inject documents carry without reading it: a file
// request in a request's "file", a file result in an ack's "file", a file stamp in the status
// document's "files". It keeps the JSON object exactly as it came, as compact sorted-key text, so
// that whatever the file channel writes reaches its peer whole; the file channel decodes it.

#include "platform/JsonFwd.hpp"

#include <string>

namespace zentrova::kit {

struct TerminalInjectFileRecord {
    /// The record's JSON object as compact sorted-key text ("{}" for an empty record).
    std::string json = "{}";

    /// Throws platform::JsonError(wrongType) unless `object` is a JSON object.
    static TerminalInjectFileRecord of(const platform::Json& object);
    platform::Json object() const;

    friend bool operator==(const TerminalInjectFileRecord&, const TerminalInjectFileRecord&) = default;
};

void to_json(platform::Json& j, const TerminalInjectFileRecord& v);
/// Any JSON object; anything else fails.
void from_json(const platform::Json& j, TerminalInjectFileRecord& v);

} // namespace zentrova::kit
