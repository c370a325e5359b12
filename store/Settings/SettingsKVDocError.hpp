#pragma once
// The failures of encoding the account settings document.

#include "platform/Error.hpp"

#include <cstdint>
#include <string>

namespace zentrova::store {

class SettingsKVDocError : public Error {
public:
    enum class Code { tooLarge, invalidDocument };

    /// The encoded document is `size` bytes, more than `limit`.
    static SettingsKVDocError tooLarge(std::int64_t size, std::int64_t limit);
    static SettingsKVDocError invalidDocument();

    Code code;
    std::int64_t size = 0;
    std::int64_t limit = 0;

private:
    SettingsKVDocError(Code c, std::int64_t s, std::int64_t l, const std::string& message);
};

} // namespace zentrova::store
