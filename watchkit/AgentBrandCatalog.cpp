/*
 * Turns whatever id or label an agent arrives under into a brand that can be drawn. A fixed table
 * is built once, and two indexes made from it lead from lower-cased names to row ids and from ids
 * to rows. resolve tries the table through spec first, then treats a "custom:" id as a
 * user-defined agent, and otherwise derives a brand from the id and label. tint supplies the
 * colour where a row has none, and monogram the initials in all three cases. Table and indexes are
 * function-local statics, built on first use and read-only afterwards.
 */
#include "watchkit/AgentBrandCatalog.hpp"

#include "domain/DomainID.hpp"
#include "platform/text/Text.hpp"

#include <map>

namespace zentrova::watch {

namespace {

std::vector<AgentBrandSpec> makeEntries() {
    // The argument is the logo's own key, which may differ from the row id: the "dsh" row passes
    // "deepseek".
    const auto logo = [](const char* id) {
        return std::optional<std::string>(std::string("AgentLogoColor-") + id);
    };
    const std::optional<std::string> none;
    // Marks a row without a fixed colour; resolve then hashes the row id with tint, so all aliases
    // of that row share one colour.
    const std::optional<std::uint32_t> derived;
    return {
        {"claude",
         "Claude Code",
         logo("claude"),
         none,
         0xD97757,
         false,
         {"claude-code", "claudecode", "claude_code"}},
        {"codex", "Codex", logo("codex"), none, 0x10A37F, false, {"openai-codex", "openai codex"}},
        {"opencode", "OpenCode", logo("opencode"), none, 0x3A3F47, true, {"open-code"}},
        {"dsh",
         "DeepSeek Harness",
         logo("deepseek"),
         none,
         0x4D6BFE,
         false,
         {"deepseek", "deepseek-harness", "deepseek_harness", "deepseek harness"}},
        {"hermes",
         "Hermes Agent",
         logo("hermes"),
         none,
         0x2F3E8F,
         true,
         {"hermes", "hermes-agent", "hermesagent", "hermes_agent"}},
        {"openclaw", "OpenClaw", logo("openclaw"), none, 0xD94841, false, {"open-claw"}},
        {"gemini", "Gemini CLI", logo("gemini"), none, derived, false, {"gemini-cli", "gemini"}},
        {"agy", "Antigravity", logo("agy"), none, derived, false, {"antigravity"}},
        {"auggie", "Auggie", logo("auggie"), none, derived, true, {}},
        {"qwen", "Qwen Code", logo("qwen"), none, derived, false, {"qwen-code"}},
        {"kimi", "Kimi Code", logo("kimi"), none, derived, false, {"kimi-code"}},
        {"kilo", "Kilo Code", none, none, derived, false, {"kilo-code"}},
        {"kiro", "Kiro", logo("kiro"), none, derived, false, {}},
        {"devin", "Devin", logo("devin"), none, derived, true, {}},
        {"pi", "Pi", logo("pi"), none, derived, false, {}},
        {"copilot", "GitHub Copilot", none, none, derived, false, {"github-copilot", "github copilot"}},
        {"cursor", "Cursor", logo("cursor"), none, derived, false, {"cursor-agent"}},
        {"grok", "Grok Build", logo("grok"), none, derived, false, {"grok-build"}},
        {"fx", "FX", none, none, derived, false, {}},
        {"droid", "Factory Droid", logo("droid"), none, derived, false, {"factory-droid"}},
        {"codebuddy", "CodeBuddy Code", none, none, derived, false, {"codebuddy-code"}},
    };
}

// Lookup takes two steps, name to id and id to row, so a row is stored once however many names
// lead to it.
struct Maps {
    std::map<std::string, AgentBrandSpec, std::less<>> byID;
    std::map<std::string, std::string, std::less<>> idByName;
};

const Maps& maps() {
    static const Maps built = [] {
        Maps m;
        // Aliases are indexed as written while spec lower-cases its key, so an alias must be in
        // lower case in the table to be found. If two rows claimed the same name, the later one
        // would win here.
        for (const auto& row : AgentBrandCatalog::entries()) {
            m.byID.emplace(row.id, row);
            m.idByName[row.id] = row.id;
            m.idByName[platform::text::lowercased(row.displayName)] = row.id;
            for (const auto& alias : row.aliases)
                m.idByName[alias] = row.id;
        }
        return m;
    }();
    return built;
}

// Takes a string because one character may span several bytes. A character that trims away to
// nothing is whitespace; an empty string is not a separator.
bool isSeparator(const std::string& character) {
    if (character == "-" || character == "_" || character == ":")
        return true;
    return !character.empty() && platform::text::trim(character, platform::text::isWhiteSpace).empty();
}

bool isUUID(std::string_view text) {
    return text.size() == 36 && domain::UUID::fromString(text).has_value();
}

// Looks at no more than the first seven bytes, the length of "custom:", and ignores case:
// "Custom:x" matches, while a shorter text simply compares unequal.
bool startsWithCustomPrefix(std::string_view text) {
    return platform::text::lowercased(text.substr(0, std::min<std::size_t>(text.size(), 7))) == "custom:";
}

} // namespace

const std::vector<AgentBrandSpec>& AgentBrandCatalog::entries() {
    static const std::vector<AgentBrandSpec> table = makeEntries();
    return table;
}

// A missing name is handled like a blank one, and since no row has an empty name, both give
// nullopt.
std::optional<AgentBrandSpec> AgentBrandCatalog::spec(const std::optional<std::string>& name) {
    const std::string key =
        platform::text::lowercased(platform::text::trim(name.value_or(""), platform::text::isWhiteSpace));
    const auto& m = maps();
    const auto id = m.idByName.find(key);
    if (id == m.idByName.end())
        return std::nullopt;
    // at cannot throw here: the values of idByName are ids of rows that maps() also put into byID.
    return m.byID.at(id->second);
}

std::optional<std::string> AgentBrandCatalog::canonicalID(const std::optional<std::string>& name) {
    if (auto row = spec(name))
        return row->id;
    return std::nullopt;
}

// The hash wraps modulo 2^32, and with eight colours its low three bits choose the entry. For "a"
// the hash is 0xE40C292C, so index 4, 0x2E8B57; an empty name keeps the start value and gets index
// 5. Changing the palette's size or order recolours agents.
std::uint32_t AgentBrandCatalog::tint(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char byte : name) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return palette[hash % palette.size()];
}

// "Claude Code" gives "CC", "Codex" gives "CO", and a name of separators alone gives "?". A word
// is opened when its first character arrives, so no word is empty and indexing its first character
// is valid.
std::string AgentBrandCatalog::monogram(std::string_view name) {
    std::vector<std::vector<std::string>> words;
    bool inWord = false;
    for (auto& character : platform::text::characters(name)) {
        if (isSeparator(character)) {
            inWord = false;
            continue;
        }
        if (!inWord)
            words.emplace_back();
        inWord = true;
        words.back().push_back(std::move(character));
    }
    std::string out;
    if (words.empty())
        return "?";
    if (words.size() == 1) {
        for (std::size_t i = 0; i < words[0].size() && i < 2; ++i)
            out += words[0][i];
    } else {
        out = words[0][0] + words[1][0];
    }
    out = platform::text::uppercased(out);
    return out.empty() ? "?" : out;
}

ResolvedAgentBrand AgentBrandCatalog::resolve(const std::optional<std::string>& idArgument,
                                              const std::optional<std::string>& labelArgument) {
    const std::string id = platform::text::trim(idArgument.value_or(""), platform::text::isWhiteSpace);
    const std::string label = platform::text::trim(labelArgument.value_or(""), platform::text::isWhiteSpace);

    // A table match outranks everything else, and the label is then ignored. The label itself is
    // never looked up as an agent name.
    if (const auto row = spec(id)) {
        return {row->id,
                row->displayName,
                row->assetName,
                row->smallAssetName,
                row->tintHex.value_or(tint(row->id)),
                row->isTemplate,
                monogram(row->displayName),
                false};
    }
    if (startsWithCustomPrefix(id)) {
        const std::string rest = platform::text::trim(std::string_view(id).substr(customPrefix.size()),
                                                      platform::text::isWhiteSpace);
        // The text after the prefix is the preferred name. A UUID there is no readable name, so
        // the label steps in, unless it is itself a UUID or a "custom:" id.
        std::string name;
        if (!rest.empty() && !isUUID(rest))
            name = rest;
        else if (!label.empty() && !startsWithCustomPrefix(label) && !isUUID(label))
            name = label;
        else
            name = "Custom agent";
        // Rebuilds the id with a lower-case prefix but keeps the case of the rest: "Custom: My
        // Bot" becomes "custom:My Bot", and that form is what gets hashed.
        const std::string customID = std::string(customPrefix) + rest;
        return {customID, name, std::nullopt, std::nullopt, tint(customID), false, monogram(name), true};
    }
    const std::string displayName = !label.empty() ? label : !id.empty() ? id : "Zentrova";
    // The lower-cased id serves as both id and hash key, so "Foo" and "foo" get the same colour.
    // Without an id, the colour comes from the display name instead.
    const std::string key = platform::text::lowercased(id);
    const bool generic = key.empty();
    return {generic ? "zentrova" : key,
            displayName,
            std::nullopt,
            std::nullopt,
            generic ? tint(displayName) : tint(key),
            false,
            monogram(displayName),
            false};
}

} // namespace zentrova::watch
