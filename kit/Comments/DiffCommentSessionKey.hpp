#pragma once
// Which session a list of diff-comment drafts belongs to: the session's scope (account, relay server,
// machine, workspace) and its id, and the one string the draft document files the list under.

#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <string>

namespace zentrova::kit {

struct DiffCommentScope {
    std::string accountID;
    std::string serverURL;
    std::string machineID;
    std::string workspace;

    static DiffCommentScope decode(const platform::Json& json);
    platform::Json encode() const;
    std::size_t hash() const;
    friend bool operator==(const DiffCommentScope&, const DiffCommentScope&) = default;
};

struct DiffCommentSessionKey {
    DiffCommentScope scope;
    std::string sessionID;

    /// The five strings joined with U+001F, unescaped.
    std::string storageKey() const;
    static DiffCommentSessionKey decode(const platform::Json& json);
    platform::Json encode() const;
    std::size_t hash() const;
    friend bool operator==(const DiffCommentSessionKey&, const DiffCommentSessionKey&) = default;
};

} // namespace zentrova::kit
