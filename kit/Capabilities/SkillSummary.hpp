#pragma once
// One skill of a computer's library (a bundle of files or a single file with a description) and how
// one agent can use skills, as the phone shows them.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct SkillSummary {
    enum class Kind { bundle, singleFile };

    std::string id;
    std::string name;
    Kind kind = Kind::singleFile;
    std::optional<std::string> description;
    std::optional<std::string> version;
    std::int64_t fileCount = 1;
    std::int64_t totalBytes = 0;
    /// The agents it is enabled for, sorted.
    std::vector<std::string> enabledAgents;
    std::int64_t updatedAt = 0;

    static std::optional<Kind> kindFromRawValue(std::string_view raw);
    static std::string_view rawValue(Kind kind);

    /// Nothing without a usable "id" and "name".
    static std::optional<SkillSummary> parse(const platform::Json& object);
    std::string badge() const;
    /// The version (with a "v" in front) and the file count, joined with " · ".
    std::string detailLine() const;
    friend bool operator==(const SkillSummary&, const SkillSummary&) = default;
};

struct SkillAgentSupport {
    std::string agent;
    /// The agent loads a whole skill package.
    bool loadsBundle = false;
    /// The agent can be sent the skill's description text instead.
    bool textFallback = false;

    const std::string& id() const { return agent; }
    std::string summary() const;
    friend bool operator==(const SkillAgentSupport&, const SkillAgentSupport&) = default;
};

struct SkillImport {
    std::string id;
    std::string name;
    bool reused = false;
    friend bool operator==(const SkillImport&, const SkillImport&) = default;
};

struct SkillRPC {
    /// Throws CapabilityRPCError; `malformed` without a "skills" array.
    static std::vector<SkillSummary> parseList(std::string_view answer);
    /// Throws CapabilityRPCError; `malformed` without an "agents" array.
    static std::vector<SkillAgentSupport> parseSupport(std::string_view answer);
    /// Throws CapabilityRPCError; `malformed` without a usable "id".
    static SkillImport parseImport(std::string_view answer);
};

} // namespace zentrova::kit
