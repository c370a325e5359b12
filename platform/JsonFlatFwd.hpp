#pragma once
// The quick-path record and writer of platform/JsonFlat.hpp, for headers that only name them.

namespace zentrova::platform::json {
class FlatObject;
class FlatWriter;
} // namespace zentrova::platform::json
