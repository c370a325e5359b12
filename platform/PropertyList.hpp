#pragma once
// Binary property lists (version 1.0) of the defaults store's value kinds: the form the legacy
// import's backups are kept in, so that a backup holds every value exactly as the defaults held it.

#include "platform/DefaultsStore.hpp"
#include "platform/Error.hpp"

#include <string>
#include <string_view>

namespace zentrova::platform {

class PropertyListError : public Error {
public:
    enum class Code {
        /// A value the format cannot carry unchanged (a text holding NUL or not UTF-8).
        unserialisable,
        /// Bytes that are no binary property list, or one holding a kind the defaults lack (dates, uids).
        malformed,
    };
    PropertyListError(Code reason, const std::string& detail);
    Code code;
};

struct PropertyList {
    /// The binary property list of `value`. Throws PropertyListError(unserialisable).
    static std::string encodeBinary(const DefaultsValue& value);
    /// The value that `bytes` hold. Throws PropertyListError(malformed).
    static DefaultsValue decodeBinary(std::string_view bytes);
};

} // namespace zentrova::platform
