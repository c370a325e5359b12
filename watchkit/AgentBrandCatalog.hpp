#pragma once
// One look for every agent on every surface: canonical id, name, logo, tint and monogram. Accepts
// whatever name an agent arrives under and always answers; agents it does not know get a derived
// look with a colour hashed from the name.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::watch {

/// One row of the brand table.
struct AgentBrandSpec {
    std::string id;
    std::string displayName;
    std::optional<std::string> assetName;
    std::optional<std::string> smallAssetName;
    /// 0xRRGGBB; absent when the colour is derived.
    std::optional<std::uint32_t> tintHex;
    /// The logo is a single-colour template image that the surface tints.
    bool isTemplate = false;
    std::vector<std::string> aliases;
    friend bool operator==(const AgentBrandSpec&, const AgentBrandSpec&) = default;
};

struct ResolvedAgentBrand {
    std::string id;
    std::string displayName;
    std::optional<std::string> assetName;
    std::optional<std::string> smallAssetName;
    std::uint32_t tintHex = 0;
    bool isTemplate = false;
    /// One or two upper-case characters for a badge without logo.
    std::string monogram;
    /// A user-defined "custom:" back end.
    bool isCustom = false;

    bool hasLogo() const { return assetName.has_value(); }
    /// The small logo at 24 points and below when there is one, else the logo.
    std::optional<std::string> assetNameForSize(double size) const {
        return size <= 24 && smallAssetName ? smallAssetName : assetName;
    }
    friend bool operator==(const ResolvedAgentBrand&, const ResolvedAgentBrand&) = default;
};

struct AgentBrandCatalog {
    static constexpr std::string_view customPrefix = "custom:";
    static constexpr std::array<std::uint32_t, 8> palette{0x5B6CFF, 0x0F9D8A, 0xB5523B, 0x7A5AC8,
                                                          0x2E8B57, 0xC0762B, 0x3F7FA8, 0x9A3E6E};
    static constexpr std::uint32_t neutralHex = 0x586474;

    static const std::vector<AgentBrandSpec>& entries();
    /// The row of an id, display name or alias (trimmed, lower-cased).
    static std::optional<AgentBrandSpec> spec(const std::optional<std::string>& name);
    static std::optional<std::string> canonicalID(const std::optional<std::string>& name);
    /// A palette colour from the FNV-1a hash of the name's bytes, exactly as passed.
    static std::uint32_t tint(std::string_view name);
    /// Initials of the first two words, or the first two characters of a single word, upper-cased.
    static std::string monogram(std::string_view name);
    static ResolvedAgentBrand resolve(const std::optional<std::string>& id,
                                      const std::optional<std::string>& label);
};

} // namespace zentrova::watch
