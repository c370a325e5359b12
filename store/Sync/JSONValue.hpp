#pragma once
// One JSON value kept as it was read, for the members of a conversation-state entry or a purge document
// that this version does not know: written back unchanged, so a newer device's keys survive our read
// and write.

#include "platform/JsonExactValue.hpp"

namespace zentrova::store {

using JSONValue = platform::JsonExactValue;

} // namespace zentrova::store
