/*
 * Turns JSON words into the watch enumerations, gives a risk its label and guesses a computer's
 * form. Each decoder passes its value through word, which throws for a non-string, then through a
 * wire table, where an unmatched word becomes the fallback.
 */
#include "watchkit/WatchItemEnums.hpp"

#include "platform/Json.hpp"
#include "platform/text/Text.hpp"
#include "watchkit/WatchKitResources.hpp"

namespace zentrova::watch {

namespace {

std::string word(const platform::Json& value, const char* what) {
    if (!value.is_string())
        throw platform::JsonError(platform::JsonError::Code::wrongType, what, "expected a string");
    return value.get<std::string>();
}

} // namespace

// The fallback is the one level for which requiresHold is true, so an unknown word still demands
// the hold.
WatchRisk decodeRisk(const platform::Json& value) {
    return watchRiskWire.parse(word(value, "risk")).value_or(WatchRisk::danger);
}

WatchItemKind decodeItemKind(const platform::Json& value) {
    return watchItemKindWire.parse(word(value, "kind")).value_or(WatchItemKind::phoneOnly);
}

WatchComputerForm decodeComputerForm(const platform::Json& value) {
    return watchComputerFormWire.parse(word(value, "form")).value_or(WatchComputerForm::desktop);
}

std::string label(WatchRisk risk) {
    switch (risk) {
    case WatchRisk::normal:
        return trWatch("低风险");
    case WatchRisk::caution:
        return trWatch("中风险");
    case WatchRisk::danger:
        break;
    }
    return trWatch("高风险");
}

WatchComputerForm guessComputerForm(std::string_view name, const std::optional<std::string>& platform) {
    // The space keeps the end of the name and the start of the platform from forming a match
    // together.
    const std::string text = platform::text::lowercased(std::string(name) + " " + platform.value_or(""));
    const auto any = [&](std::initializer_list<const char*> words) {
        for (const char* w : words)
            if (text.find(w) != std::string::npos)
                return true;
        return false;
    };
    // The first group that matches wins, so the order decides mixed names: "Studio Server" gives
    // mini, not display.
    if (any({"book", "laptop", "笔记本"}))
        return WatchComputerForm::laptop;
    if (any({"mini", "server", "服务器"}))
        return WatchComputerForm::mini;
    if (any({"imac", "display", "studio", "显示器"}))
        return WatchComputerForm::display;
    return WatchComputerForm::desktop;
}

} // namespace zentrova::watch
