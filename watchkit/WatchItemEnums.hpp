#pragma once
// The small enumerations of the watch rows. An unknown word reads as a fixed fallback; a value that
// is not a string still fails.

#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::watch {

enum class WatchRisk { normal, caution, danger };
enum class WatchItemKind { approval, question, phoneOnly, finished };
enum class WatchComputerForm { laptop, mini, display, desktop };

inline constexpr auto watchRiskWire = platform::makeWireTable<WatchRisk>(
    std::pair{WatchRisk::normal, "normal"}, std::pair{WatchRisk::caution, "caution"},
    std::pair{WatchRisk::danger, "danger"});
inline constexpr auto watchItemKindWire = platform::makeWireTable<WatchItemKind>(
    std::pair{WatchItemKind::approval, "approval"}, std::pair{WatchItemKind::question, "question"},
    std::pair{WatchItemKind::phoneOnly, "phoneOnly"}, std::pair{WatchItemKind::finished, "finished"});
inline constexpr auto watchComputerFormWire = platform::makeWireTable<WatchComputerForm>(
    std::pair{WatchComputerForm::laptop, "laptop"}, std::pair{WatchComputerForm::mini, "mini"},
    std::pair{WatchComputerForm::display, "display"}, std::pair{WatchComputerForm::desktop, "desktop"});

/// Unknown words: danger, phoneOnly, desktop. Throw platform::JsonError for a non-string.
WatchRisk decodeRisk(const platform::Json& value);
WatchItemKind decodeItemKind(const platform::Json& value);
WatchComputerForm decodeComputerForm(const platform::Json& value);

/// Danger only.
constexpr bool requiresHold(WatchRisk risk) {
    return risk == WatchRisk::danger;
}
/// "低风险", "中风险" or "高风险", localised.
std::string label(WatchRisk risk);
/// The icon shape guessed from a computer's name and platform.
WatchComputerForm guessComputerForm(std::string_view name, const std::optional<std::string>& platform);

} // namespace zentrova::watch
