#pragma once
// One item of a drop onto a window, as the toolkit host hands it over: whether it offers a file URL
// (text/uri-list) and how to load that URL, which may come as a URL or as its text.

#include "platform/Url.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Async.hpp"

#include <functional>
#include <variant>

namespace zentrova::ui {

struct DroppedItem {
    /// A URL, the bytes of a URL's text, or nothing.
    using Value = std::variant<std::monostate, platform::Url, platform::Bytes>;

    bool hasFileURL = false;
    /// Loads the file-URL item; may throw.
    std::function<platform::Async<Value>()> loadFileURL;
};

} // namespace zentrova::ui
