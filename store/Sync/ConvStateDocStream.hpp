#pragma once
// The conversation-state document written and read without building a JSON tree: the relay's copy
// of an account with many conversations runs to megabytes, and it is sealed and opened on every
// exchange. Both produce exactly what the tree-based codec does; each gives up (nothing) on anything
// out of the ordinary (an unusual number form, a repeated key, a nested value too deep to write, a
// text the writer would escape unusually), and the codec then takes the tree-based path, which also
// gives the precise error for bad input.

#include "store/Sync/ConvStateDoc.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::store {

struct ConvStateDocStream {
    /// The compact JSON with sorted keys and "/" unescaped.
    static std::optional<std::string> write(const ConvStateDoc& document);
    static std::optional<ConvStateDoc> read(std::string_view json);
};

} // namespace zentrova::store
