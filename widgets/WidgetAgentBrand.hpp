#pragma once
// The look of an agent on a widget (logo, tint, initials), from the shared brand table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::widgets::WidgetAgentBrand {

std::string assetKey(std::string_view agent);
/// The small logo at 24 points and below when the brand has one, else the logo; nothing for a brand
/// without a logo.
std::optional<std::string> iconAsset(std::string_view agent, double size);
bool isTemplate(std::string_view agent);
/// 0xRRGGBB.
std::uint32_t badgeHex(std::string_view agent);
std::string initial(std::string_view agent);
/// The ids of the table's brands that have a logo, in table order.
std::vector<std::string> knownBrandKeys();

} // namespace zentrova::widgets::WidgetAgentBrand
