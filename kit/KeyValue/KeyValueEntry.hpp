#pragma once
// One entry of the relay's key-value store. A version of -1 marks an entry that has no version under
// its key yet: it was found under the earlier product's key name, and the first write creates it.

#include <cstdint>
#include <string>

namespace zentrova::kit {

struct KeyValueEntry {
    std::string key;
    std::string value;
    std::int64_t version = 0;

    friend bool operator==(const KeyValueEntry&, const KeyValueEntry&) = default;
};

} // namespace zentrova::kit
