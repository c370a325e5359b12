#pragma once
// The relay's answer that carries one session.

#include "kit/Models/Session.hpp"
#include "platform/JsonFwd.hpp"

namespace zentrova::kit {

struct SessionEnvelope {
    Session session;

    friend bool operator==(const SessionEnvelope&, const SessionEnvelope&) = default;
};

void to_json(platform::Json& j, const SessionEnvelope& v);
/// Strict: a required field missing or null, or any field of the wrong kind, throws JsonError.
void from_json(const platform::Json& j, SessionEnvelope& v);

} // namespace zentrova::kit
