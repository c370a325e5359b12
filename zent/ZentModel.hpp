/*
 * Holds three independent value types, each with a static decode that builds it from JSON and an
 * encode that writes it back. The decoders fill members by position, so reordering the members
 * here means reordering the decoders too.
 */
#pragma once
// The assistant's model: the one in use, the ones on offer and the answer of switching. Every field is
// required; the assistant travels under "profile".

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::zent {

struct ZentModelInfo {
    std::string assistant;
    std::string model;
    std::string provider;

    static ZentModelInfo decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentModelInfo&, const ZentModelInfo&) = default;
};

struct ZentModelList {
    // Wraps a single id, since the wire sends each model as an object and not as a bare string.
    struct Entry {
        std::string id;

        static Entry decode(const platform::Json& j);
        platform::Json encode() const;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::string assistant;
    std::string provider;
    std::vector<Entry> models;
    std::string source;

    static ZentModelList decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentModelList&, const ZentModelList&) = default;
};

struct ZentModelSetResult {
    std::string assistant;
    std::string model;
    std::string provider;
    // These defaults apply only to a value built by hand; decode sets each member from the answer.
    bool changed = false;
    bool backupCreated = false;
    std::string appliesTo;
    std::int64_t activeSessionsUpdated = 0;
    std::int64_t activeSessionsFailed = 0;

    static ZentModelSetResult decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentModelSetResult&, const ZentModelSetResult&) = default;
};

} // namespace zentrova::zent
