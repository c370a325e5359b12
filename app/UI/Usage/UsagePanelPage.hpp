#pragma once
// The pages of the usage window, in sidebar order.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

enum class UsagePanelPage { usage, settings };

struct UsagePanelPages {
    UsagePanelPages() = delete;
    static constexpr std::array<UsagePanelPage, 2> allCases{UsagePanelPage::usage, UsagePanelPage::settings};
    static std::string_view rawValue(UsagePanelPage page);
    static std::optional<UsagePanelPage> fromRawValue(std::string_view text);
    /// Localised: "用量", "设置".
    static std::string title(UsagePanelPage page);
    /// The sidebar symbol.
    static std::string_view symbol(UsagePanelPage page);
};

} // namespace zentrova::app
