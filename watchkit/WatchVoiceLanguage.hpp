#pragma once
// The language in which the watch's recorded speech is recognised.

#include "platform/DefaultsStore.hpp"
#include "platform/WireEnum.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::watch {

enum class WatchVoiceLanguage { chinese, english, system };

inline constexpr auto watchVoiceLanguageWire = platform::makeWireTable<WatchVoiceLanguage>(
    std::pair{WatchVoiceLanguage::chinese, "chinese"}, std::pair{WatchVoiceLanguage::english, "english"},
    std::pair{WatchVoiceLanguage::system, "system"});

struct WatchVoiceLanguages {
    static constexpr std::string_view defaultsKey = "zentrova.watch.voice-language";

    /// The stored language; a missing or unknown value is chinese.
    static WatchVoiceLanguage stored(const platform::DefaultsStore& defaults);
    /// The recognition locale: zh-CN, en-US, or for system the device's first preferred language.
    static std::string localeIdentifier(WatchVoiceLanguage language,
                                        const std::vector<std::string>& preferred);
};

} // namespace zentrova::watch
