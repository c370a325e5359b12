/*
 * Turns the stored language choice into a recognition locale in two steps: stored reads the
 * setting, and localeIdentifier maps it, consulting the preferred languages only for system.
 */
#include "watchkit/WatchVoiceLanguage.hpp"

namespace zentrova::watch {

WatchVoiceLanguage WatchVoiceLanguages::stored(const platform::DefaultsStore& defaults) {
    const auto value = defaults.stringValue(defaultsKey);
    if (value == "english")
        return WatchVoiceLanguage::english;
    if (value == "system")
        return WatchVoiceLanguage::system;
    return WatchVoiceLanguage::chinese;
}

std::string WatchVoiceLanguages::localeIdentifier(WatchVoiceLanguage language,
                                                  const std::vector<std::string>& preferred) {
    switch (language) {
    case WatchVoiceLanguage::chinese:
        return "zh-CN";
    case WatchVoiceLanguage::english:
        return "en-US";
    case WatchVoiceLanguage::system:
        break;
    }
    // An empty list counts as zh-CN. Only the prefix decides: zh-Hant-TW becomes zh-CN and en-GB
    // becomes en-US, while fr-FR passes through unchanged.
    const std::string first = preferred.empty() ? "zh-CN" : preferred.front();
    if (first.starts_with("zh"))
        return "zh-CN";
    if (first.starts_with("en"))
        return "en-US";
    return first;
}

} // namespace zentrova::watch
