#pragma once
// The assistant's display (a screen a person can take control of): whether it is offered and running,
// and a small still picture of it. The picture is accepted only as a bounded JPEG whose declared
// length matches; it is the one answer whose content is checked here.

#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace zentrova::zent {

struct ZentDisplayStatus {
    bool supported = false;
    std::optional<bool> running;

    static ZentDisplayStatus decode(const platform::Json& j);
    friend bool operator==(const ZentDisplayStatus&, const ZentDisplayStatus&) = default;
};

struct ZentDisplayThumbnail {
    enum class Kind { image, humanHasControl };

    /// The largest picture accepted, in bytes.
    static constexpr std::int64_t maxBytes = 524288;
    /// The Base64 length of `maxBytes`: a longer text is refused before it is decoded.
    static constexpr std::size_t maxTextLength = 699052;

    /// Strict Base64 of whole groups (platform::Base64::decodeStrict in use); nothing for any other text.
    using Base64Decoder = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view)>;

    Kind kind = Kind::humanHasControl;
    /// The JPEG bytes of an image; empty otherwise.
    std::vector<std::uint8_t> bytes;

    static ZentDisplayThumbnail image(std::vector<std::uint8_t> jpeg) {
        return {Kind::image, std::move(jpeg)};
    }
    static ZentDisplayThumbnail humanHasControl() { return {Kind::humanHasControl, {}}; }

    /// Throws JsonError for a picture that is not a bounded, matching JPEG ("Invalid JPEG frame") or a
    /// withheld picture in any other form than "human_has_control" alone ("Invalid suppressed frame").
    static ZentDisplayThumbnail decode(const platform::Json& j);
    /// As decode, with the Base64 decoder given (for checking when it is reached).
    static ZentDisplayThumbnail decode(const platform::Json& j, const Base64Decoder& base64);

    friend bool operator==(const ZentDisplayThumbnail&, const ZentDisplayThumbnail&) = default;
};

} // namespace zentrova::zent
