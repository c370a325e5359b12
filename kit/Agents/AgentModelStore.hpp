#pragma once
// The models that computers reported for Claude Code and Codex: the latest non-empty list per agent,
// cleaned and kept in the user defaults. Safe to share between threads.

#include "platform/DefaultsStore.hpp"
#include "platform/JsonFwd.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct AgentModelEntry {
    std::string id;
    std::string name;
    std::string description;
    /// The effort keys the model accepts.
    std::optional<std::vector<std::string>> efforts;

    platform::Json encode() const;
    /// Throws platform::JsonError without a string "id" or with a value of the wrong type.
    static AgentModelEntry decode(const platform::Json& json);
    friend bool operator==(const AgentModelEntry&, const AgentModelEntry&) = default;
};

/// The models one computer reported, by model catalog key ("claude", "codex", ...).
struct AgentModelsReport {
    std::map<std::string, std::vector<AgentModelEntry>> models;

    static AgentModelsReport make(std::optional<std::vector<AgentModelEntry>> claude,
                                  std::optional<std::vector<AgentModelEntry>> codex);
    std::optional<std::vector<AgentModelEntry>> claude() const;
    std::optional<std::vector<AgentModelEntry>> codex() const;
    /// Every key but "type" is a catalog key; a key whose list does not read is skipped.
    static AgentModelsReport decode(const platform::Json& json);
    friend bool operator==(const AgentModelsReport&, const AgentModelsReport&) = default;
};

class AgentModelStore {
public:
    static constexpr std::string_view storageKey = "zentrova.agentModels.v1";

    /// Loads what `defaults` holds; an unreadable value starts the store empty. `defaults` must
    /// outlive the store.
    explicit AgentModelStore(platform::DefaultsStore& defaults);
    AgentModelStore(const AgentModelStore&) = delete;
    AgentModelStore& operator=(const AgentModelStore&) = delete;

    static AgentModelStore& shared();

    /// The stored list of a catalog key; nothing when there is none or it is empty.
    std::optional<std::vector<AgentModelEntry>> models(std::string_view key) const;
    /// Merges the Codex and Claude Code lists of a report; true when anything changed.
    bool apply(const AgentModelsReport& report);
    void reset();

    /// Entries with a usable id (trimmed, at most 80 characters, letters, digits and ._:-[]/ only,
    /// first occurrence wins), with a name falling back on the id.
    static std::vector<AgentModelEntry> sanitized(const std::vector<AgentModelEntry>& entries);

private:
    mutable std::mutex mutex_;
    platform::DefaultsStore& defaults_;
    std::map<std::string, std::vector<AgentModelEntry>, std::less<>> cache_;
};

} // namespace zentrova::kit
